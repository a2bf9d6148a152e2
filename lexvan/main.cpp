// The table converter.
#include "lexvan/lexvan.h"

int main(int argc, char** argv) {
    return lexvan::Run(argc, argv);
}

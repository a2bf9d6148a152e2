#include "ctlkey/ctlkey.h"

int main(int argc, char** argv) { return ctlkey::Run(argc, argv); }

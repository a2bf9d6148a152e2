// SPDX-License-Identifier: Apache-2.0
// An empty C++ program, linked as the programs are: the floor of a
// whole-process timing (bench/whole_process.py).
int main() {
    return 0;
}

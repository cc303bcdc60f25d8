// A program linked the way MinGW links by default, its C++ runtime and libgcc DLLs of
// their own, which no Windows server has: the packer must refuse it as the simulator.
#include <iostream>

int main() {
    std::cout << "probe\n";
    return 0;
}

// The floor of the shop's start: a C++ program that does nothing, built and
// linked as the shop is, so that what the dynamic loader and the C++ runtime
// cost at every start is measured beside the shop's own start.
int main() {
    return 0;
}

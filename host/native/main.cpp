// Placeholder native host: runs nothing yet.
#include <cstdio>

int main() {
    std::fputs("tavi: the native host is not built yet\n", stderr);
    return 1;
}

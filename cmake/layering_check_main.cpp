// The layering check of one module library (cmake/PsxModule.cmake): this
// program is linked with the library whole and only the libraries below it,
// so that it exists at all shows the module calls nothing above it. Run from
// CTest, it says which library it stands for.
#include <cstdio>

int main() {
    std::printf("%s links whole with only the libraries below it\n", PSX_LAYERING_LIBRARY);
    return 0;
}

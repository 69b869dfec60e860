/* Every public header must compile as C; the program also links the shared library. */
#include <Tessaro/Tessaro.h>

#include <stdio.h>

int main(void) {
    ZT_STATUS s = ZT_OK;
    if (s != 0u || ZT_E_HANDLE != 0x80000000u) {
        puts("status table broken");
        return 1;
    }
    return 0;
}

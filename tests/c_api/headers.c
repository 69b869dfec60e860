/* Every public header must compile as C; the program also links the shared library. */
#include <Tessaro/Tessaro.h>

#include <stdio.h>

_Static_assert(ZT_OK == 0u && ZT_E_HANDLE == 0x80000000u, "status table broken");

int main(void) {
    /* A handle call refuses a null handle before it starts anything; the value answers keep
     * their own kinds. */
    ZT_TS_INT_VALUE stValue;
    ZT_TS_MATCH_INFO_REQUEST stRequest = {0};
    uint32_t nCount = 0;
    if (ZT_TS_GetIntValue(NULL, "Width", &stValue) != ZT_E_HANDLE ||
        ZT_TS_StartGrabbing(NULL) != ZT_E_HANDLE ||
        ZT_TS_GetValidImageNum(NULL, &nCount) != ZT_E_HANDLE ||
        ZT_TS_GetAllMatchInfo(NULL, &stRequest) != ZT_E_HANDLE || ZT_TS_IsDeviceConnected(NULL) ||
        ZT_TS_GetTlProxy(NULL) != NULL || ZT_TS_SaveImageEx3(NULL, NULL) != ZT_E_HANDLE ||
        ZT_TS_SaveImage(NULL) != ZT_E_INVALID_PARAM) {
        puts("handle calls broken");
        return 1;
    }
    return 0;
}

/* A point-of-sale program's first calls, built against an installed tarvik: the driver's identity,
 * the printer's status word and the message of its result. Plain C, as hosts are. */
#include <stdio.h>

#include <tarvik/fp.h>

int main(void) {
    char description[128] = {0}, version[32] = {0}, name[32] = {0};
    char message[128] = {0};
    uint32_t word = 0;
    int length = FP_DRIVERINFO(sizeof description - 1, description, sizeof version - 1, version,
                               sizeof name - 1, name);
    int result = FP_GETSTATUS(&word);
    FP_ERRINFO(result, sizeof message - 1, message);
    printf("driver %s %s (%d)\n", name, version, length);
    printf("status %d 0x%08lX %s\n", result, (unsigned long)word, result ? message : "ok");
    FP_RELEASEPORT();
    return result == 0 && (word & 0x100) == 0 ? 0 : 1;
}

/* A game's native module as the callnative tag loads it: text in, text out, and "Delete" to
   free the answer (left out when built with WITHOUT_DELETE, when the answer lives in the
   module, since nobody could free it). */
#include <stdlib.h>
#include <string.h>

#ifdef WITHOUT_DELETE
static char kept[256];
#endif

const char* Shout(const char* param) {
    size_t length = strlen(param);
#ifdef WITHOUT_DELETE
    char* answer = length + 2 <= sizeof kept ? kept : NULL;
#else
    char* answer = malloc(length + 2);
#endif
    if (!answer) return NULL;
    memcpy(answer, param, length);
    answer[length] = '!';
    answer[length + 1] = '\0';
    return answer;
}

#ifndef WITHOUT_DELETE
void Delete(const char* answer) { free((void*)answer); }
#endif

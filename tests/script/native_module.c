/* A game's native module as the callnative tag loads it: text in, text out, and "Delete" to
   free the answer (left out when built with WITHOUT_DELETE). */
#include <stdlib.h>
#include <string.h>

const char* Shout(const char* param) {
    size_t length = strlen(param);
    char* answer = malloc(length + 2);
    if (!answer) return NULL;
    memcpy(answer, param, length);
    answer[length] = '!';
    answer[length + 1] = '\0';
    return answer;
}

#ifndef WITHOUT_DELETE
void Delete(const char* answer) { free((void*)answer); }
#endif

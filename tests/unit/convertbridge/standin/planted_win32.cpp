// A converter planted where the converter plug-in must never start one from (the test program's
// own folder, the current folder): started, it appends "planted" and a line "--" to
// %STANDIN_LOG%, in the form of the stand-in's records, and fails. Only the C runtime.
#include <stdio.h>
#include <stdlib.h>

int wmain(int, wchar_t**) {
    if (const wchar_t* log = _wgetenv(L"STANDIN_LOG")) {
        if (FILE* out = _wfopen(log, L"ab")) {
            fputs("planted\n--\n", out);
            fclose(out);
        }
    }
    return 3;
}

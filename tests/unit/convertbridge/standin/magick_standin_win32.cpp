// Stands in for the converter in the converter plug-in's Windows tests, as magick.exe beside the
// test program (or beside the viewer in the end-to-end scenarios). Appends its whole command line
// (UTF-8), "working folder there" when it was started in the folder of its output, and a line
// "--" to %STANDIN_LOG%, then acts as %STANDIN_MODE% says (the modes of the POSIX stand-in
// script, and "by-density": copy %STANDIN_BMP_DIR%/<density>.bmp, 96 without -density), the last
// argument being the output file; %STANDIN_KEEP_INPUT%, %STANDIN_LITTER% and %STANDIN_SAY% as in
// the script. Works in UTF-16 throughout (wmain, _wfopen, _wgetenv), so that paths with
// characters outside the ANSI code page reach it whole. Only the C runtime: no system headers.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
// After stdlib.h, which sets up the runtime's declarations it relies on.
#include <corecrt_startup.h>
#include <direct.h>
#include <wchar.h>
#include <wctype.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

bool copy_file(const std::wstring& from, const std::wstring& to) {
    FILE* in = _wfopen(from.c_str(), L"rb");
    if (!in) return false;
    FILE* out = _wfopen(to.c_str(), L"wb");
    if (!out) {
        fclose(in);
        return false;
    }
    char piece[4096];
    size_t n;
    while ((n = fread(piece, 1, sizeof piece, in)) > 0) fwrite(piece, 1, n, out);
    fclose(in);
    return fclose(out) == 0;
}

bool write_text(const std::wstring& path, const char* text) {
    FILE* out = _wfopen(path.c_str(), L"wb");
    if (!out) return false;
    fputs(text, out);
    return fclose(out) == 0;
}

std::wstring env(const wchar_t* name, const wchar_t* fallback) {
    const wchar_t* value = _wgetenv(name);
    return value && value[0] ? value : fallback;
}

// UTF-16 to UTF-8 (an unpaired surrogate becomes U+FFFD).
std::string utf8(const wchar_t* text) {
    std::string out;
    for (const wchar_t* p = text; *p; p++) {
        uint32_t c = (uint16_t)*p;
        if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + ((uint16_t)p[1] - 0xDC00);
            p++;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += (char)c;
        } else if (c < 0x800) {
            out += (char)(0xC0 | (c >> 6));
            out += (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += (char)(0xE0 | (c >> 12));
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        } else {
            out += (char)(0xF0 | (c >> 18));
            out += (char)(0x80 | ((c >> 12) & 0x3F));
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Whether the current folder is the folder of file: both made full, with one kind of separator
// and without a trailing one, then compared without regard to letter case.
bool works_in_folder_of(const std::wstring& file) {
    wchar_t here[4096], there[4096];
    if (!_wgetcwd(here, 4096) || !_wfullpath(there, file.c_str(), 4096)) return false;
    std::wstring a = here, b = there;
    size_t cut = b.find_last_of(L"/\\");
    if (cut == std::wstring::npos) return false;
    b.resize(cut);
    for (std::wstring* s : {&a, &b}) {
        for (wchar_t& c : *s) c = c == L'/' ? L'\\' : (wchar_t)towlower(c);
        while (!s->empty() && s->back() == L'\\') s->pop_back();
    }
    return a == b;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (const wchar_t* log = _wgetenv(L"STANDIN_LOG")) {
        if (FILE* out = _wfopen(log, L"ab")) {
            fprintf(out, "%s\n", utf8(_wcmdln).c_str());
            if (argc >= 3 && works_in_folder_of(argv[argc - 1])) fprintf(out, "working folder there\n");
            fprintf(out, "--\n");
            fclose(out);
        }
    }
    if (argc < 3) return 2;
    const std::wstring output = argv[argc - 1];
    std::wstring input = argv[argc - 2];
    if (input.size() > 3 && input.compare(input.size() - 3, 3, L"[0]") == 0) input.resize(input.size() - 3);
    if (const wchar_t* keep = _wgetenv(L"STANDIN_KEEP_INPUT")) copy_file(input, keep);
    const std::wstring bmp = env(L"STANDIN_BMP", L"");
    if (!env(L"STANDIN_LITTER", L"").empty()) {
        std::wstring stem = output.size() > 4 ? output.substr(0, output.size() - 4) : output;
        copy_file(bmp, stem + L"-0.bmp");
        copy_file(bmp, stem + L"-1.bmp");
    }

    const std::wstring mode = env(L"STANDIN_MODE", L"bmp");
    if (mode == L"exit1") {
        write_text(output, "BM partial");
        return 1;
    }
    if (mode == L"refuse") {
        fprintf(stderr, "%s\n", utf8(env(L"STANDIN_SAY", L"").c_str()).c_str());
        return 1;
    }
    if (mode == L"nooutput") return 0;
    if (mode == L"text") return write_text(output, "not a bitmap\n") ? 0 : 3;
    if (mode == L"sleep") {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    }
    if (mode == L"slow") std::this_thread::sleep_for(std::chrono::milliseconds((long)(1000 * wcstod(env(L"STANDIN_SLEEP", L"1").c_str(), nullptr))));
    if (mode == L"stdin") {
        while (getchar() != EOF) {
        }
    }
    if (mode == L"noisy") {
        std::string block(1 << 20, 'x');
        fwrite(block.data(), 1, block.size(), stdout);
        fflush(stdout);
        fwrite(block.data(), 1, block.size(), stderr);
        fflush(stderr);
    }
    if (mode == L"by-density") {
        std::wstring density = L"96";
        for (int i = 1; i + 1 < argc; i++)
            if (wcscmp(argv[i], L"-density") == 0) density = argv[i + 1];
        std::wstring rendering = env(L"STANDIN_BMP_DIR", L".") + L"/" + density + L".bmp";
        return copy_file(rendering, output) ? 0 : 4;
    }
    return copy_file(bmp, output) ? 0 : 4;
}

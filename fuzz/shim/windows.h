// The few Win32 types and calls the settings file code uses, so that it builds natively
// for fuzzing. The calls are defined by settings_file_fuzz.cpp over memory: the profile
// functions over one in-memory section, the file calls over one in-memory file.
#pragma once

#include <cstdint>

using BOOL = int;
using UINT = unsigned int;
using DWORD = uint32_t;
using LPDWORD = DWORD*;
using LANGID = uint16_t;
using HANDLE = void*;
using HMODULE = struct ShimModule*;
using HWND = struct ShimWindow*;
using HCURSOR = struct ShimCursor*;
using LPCSTR = const char*;
using LPSTR = char*;
struct SECURITY_ATTRIBUTES;
struct OVERLAPPED;

constexpr DWORD MAX_PATH = 260;
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(~uintptr_t{0}))

HCURSOR SetCursor(HCURSOR cursor);
LANGID GetUserDefaultLangID();
DWORD GetTempPathA(DWORD size, LPSTR buffer);
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int fallback, LPCSTR path);
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR fallback, LPSTR out, DWORD size, LPCSTR path);
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR path);
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition,
                   DWORD attributes, HANDLE template_file);
BOOL ReadFile(HANDLE file, void* buffer, DWORD count, LPDWORD done, OVERLAPPED* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, LPDWORD done, OVERLAPPED* overlapped);
BOOL CloseHandle(HANDLE handle);
BOOL DeleteFileA(LPCSTR path);

// The Windows-style scalar types that the message layer and its callers speak.
#pragma once
#include <cstdint>

typedef long HWND;  // a positive 32-bit number, unique on the machine while live; 0 = none
typedef uint32_t UINT;
typedef uint32_t DWORD;
typedef int BOOL;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef uintptr_t UINT_PTR;
typedef uintptr_t ULONG_PTR;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

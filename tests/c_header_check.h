/* A function written in C, calling the C interface: 1 when it works. */
#ifndef HONMON_C_HEADER_CHECK_H
#define HONMON_C_HEADER_CHECK_H
#ifdef __cplusplus
extern "C" {
#endif
int honmon_c_header_check(void);
#ifdef __cplusplus
}
#endif
#endif

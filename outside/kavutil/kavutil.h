/* kavutil: small file-system helpers. */
#ifndef KAVUTIL_H
#define KAVUTIL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Makes every folder named in pszPath before its last '/' (nMode 0: pszPath
 * names a file), or every folder of the whole path (nMode 1: pszPath names a
 * folder). Existing folders are kept. Returns 1 when all of them exist
 * afterwards, 0 otherwise (a null path, a part that is a file, no right). */
__attribute__((visibility("default"))) int ku_CreatePath(const char* pszPath, int nMode);

#ifdef __cplusplus
}
#endif

#endif

/* The library's tests written in C, so that kestrel.h is proven C: each
 * returns NULL when it holds, else what broke. */
#ifndef KESTREL_TESTS_LIBRARY_API_CASES_H_
#define KESTREL_TESTS_LIBRARY_API_CASES_H_

#ifdef __cplusplus
extern "C" {
#endif

const char* apiRoundTripsBothVariants(void);
const char* apiEitherReadsBoth(void);
const char* apiErrorsOfCraftedFiles(void);
const char* apiLimitsRefuseBeforeWork(void);
const char* apiCancelClaimsNothing(void);
const char* apiContextsAgreeWithOneShots(void);
const char* apiThreadsGiveTheSameBytes(void);
const char* apiVersionAndNames(void);
/* The file at path round-trips through both variants and either. */
const char* apiRoundTripsFile(const char* path);

#ifdef __cplusplus
}
#endif

#endif /* KESTREL_TESTS_LIBRARY_API_CASES_H_ */

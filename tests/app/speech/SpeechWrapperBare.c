/* A speech wrapper library without a clean-up export. */
int wrapperVersion(void) { return 1; }

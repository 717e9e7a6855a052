/* A library without any of the speech wrapper's exports. */
int qvBareLibraryAnswer(void) { return 42; }

/* A speech wrapper library as the loader finds it: its clean-up counts. */
static int g_cleanUps = 0;
void cleanUpDll(void) { ++g_cleanUps; }
int cleanUpCount(void) { return g_cleanUps; }

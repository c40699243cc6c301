/* Preloaded into every process of the sanitized test run (scripts/test
 * --sanitize): no library is ever unloaded. A library that is unloaded at
 * exit (a Qt plugin, the GL driver) takes its data with it, and the memory
 * that only that data pointed to then looks leaked to LeakSanitizer, with
 * stacks ending in "<unknown module>". Kept loaded, such memory is still
 * referenced, and every report names the code it came from. */
int dlclose(void *handle)
{
    (void)handle;
    return 0;
}

/* A library that calls back into its caller's function; the uploading run never loads it. */
void crash_upload_outer_call(void (*callback)(void)) {
    callback();
    __asm__ volatile("" ::: "memory");
}

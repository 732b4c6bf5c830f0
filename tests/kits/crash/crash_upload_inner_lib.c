/* A library whose one function faults; the uploading run loads it too, at another address. */
void crash_upload_inner_fault(void) {
    volatile char* volatile address = (volatile char*)1;
    *address = 42;
    __asm__ volatile("" ::: "memory");
}

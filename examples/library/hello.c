#include <stdio.h>
#include <ipasir.h>
int main(void) {
    void* s = ipasir_init();
    ipasir_add(s, 1); ipasir_add(s, 2); ipasir_add(s, 0);   /* clause (x1 or x2) */
    ipasir_add(s, -1); ipasir_add(s, 0);                    /* clause (not x1)   */
    int r = ipasir_solve(s);
    printf("%d %d\n", r, ipasir_val(s, 2));                 /* prints: 10 2 */
    ipasir_release(s);
    return r == 10 ? 0 : 1;
}

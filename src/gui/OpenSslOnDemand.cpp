// The window program loads OpenSSL at its first TLS call, not at start: the two libraries
// cost 1.7 MB of memory and their relocations a part of every start, while most sessions
// never open an HTTPS page, or open one long after the window shows.
//
// Each OpenSSL function the core calls gets a stub here, hidden inside the program, that
// jumps through a slot. The slot first points at code that loads libssl (and with it
// libcrypto), looks the function up, stores it in the slot and jumps on, so every later call
// costs one indirect jump. The stubs are hidden so that OpenSSL's own calls into itself never
// bind to them once it is loaded.
//
// A function missing from the list below links OpenSSL at start again; the build checks the
// program's needed libraries and names the functions to add (OpenSslOnDemandCheck.cmake).

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#define KALDRANI_OPENSSL_FUNCTIONS(F)                                                            \
    F(ASN1_STRING_get0_data) F(ASN1_STRING_length) F(ASN1_TIME_to_tm) F(BIO_clear_flags)          \
    F(BIO_ctrl) F(BIO_int_ctrl) F(BIO_meth_get_create) F(BIO_meth_get_ctrl)                       \
    F(BIO_meth_get_destroy) F(BIO_meth_get_puts) F(BIO_meth_get_read) F(BIO_meth_new)             \
    F(BIO_meth_set_create) F(BIO_meth_set_ctrl) F(BIO_meth_set_destroy) F(BIO_meth_set_puts)      \
    F(BIO_meth_set_read) F(BIO_meth_set_write) F(BIO_new) F(BIO_s_socket) F(BIO_set_flags)        \
    F(BIO_sock_should_retry) F(CRYPTO_get_ex_new_index) F(ERR_clear_error)                        \
    F(ERR_peek_last_error) F(ERR_reason_error_string) F(EVP_EncodeBlock) F(GENERAL_NAMES_free)    \
    F(OPENSSL_sk_num) F(OPENSSL_sk_value) F(SSL_CTX_ctrl) F(SSL_CTX_free)                         \
    F(SSL_CTX_load_verify_dir) F(SSL_CTX_load_verify_file) F(SSL_CTX_load_verify_locations)      \
    F(SSL_CTX_new) F(SSL_CTX_sess_set_new_cb) F(SSL_CTX_set_ciphersuites) F(SSL_CTX_set_options)  \
    F(SSL_CTX_set_verify) F(SSL_SESSION_dup) F(SSL_SESSION_free) F(SSL_SESSION_is_resumable)      \
    F(SSL_SESSION_up_ref) F(SSL_connect) F(SSL_ctrl) F(SSL_free) F(SSL_get0_param)                \
    F(SSL_get0_peer_certificate) F(SSL_get_error) F(SSL_get_ex_data)                              \
    F(SSL_get_ex_data_X509_STORE_CTX_idx) F(SSL_get_shutdown) F(SSL_get_verify_result)            \
    F(SSL_has_pending) F(SSL_new) F(SSL_peek_ex) F(SSL_pending) F(SSL_read_ex)                    \
    F(SSL_session_reused) F(SSL_set1_host) F(SSL_set_bio) F(SSL_set_ex_data) F(SSL_set_session)  \
    F(SSL_write_ex) F(TLS_client_method) F(X509_NAME_get_text_by_NID)                             \
    F(X509_STORE_CTX_get_current_cert) F(X509_STORE_CTX_get_error_depth)                          \
    F(X509_STORE_CTX_get_ex_data) F(X509_VERIFY_PARAM_set1_ip_asc) F(X509_get0_notAfter)          \
    F(X509_get_default_cert_dir) F(X509_get_default_cert_dir_env) F(X509_get_default_cert_file)   \
    F(X509_get_default_cert_file_env) F(X509_get_ext_d2i) F(X509_get_issuer_name)                 \
    F(X509_get_subject_name) F(X509_verify_cert_error_string)

// Called from the stubs with the slot to fill and the function's name; returns the function.
extern "C" __attribute__((visibility("hidden"), used)) void* kaldrani_openssl_resolve(void** slot,
                                                                                      const char* name)
{
    static void* const library = [] {
        void* handle = dlopen(KALDRANI_LIBSSL_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            std::fprintf(stderr, "kaldrani: cannot load %s: %s\n", KALDRANI_LIBSSL_SONAME, dlerror());
            std::abort();
        }
        return handle;
    }();
    void* function = dlsym(library, name);
    if (function == nullptr) {
        std::fprintf(stderr, "kaldrani: %s has no %s\n", KALDRANI_LIBSSL_SONAME, name);
        std::abort();
    }
    std::atomic_ref<void*>(*slot).store(function, std::memory_order_release);
    return function;
}

// Keeps the arguments in their registers (and the vector ones, for safety) across the look-up.
asm(R"(
    .text
    .p2align 4
    .type kaldrani_openssl_first_call, @function
kaldrani_openssl_first_call:
    push %rbp
    mov %rsp, %rbp
    push %rdi
    push %rsi
    push %rdx
    push %rcx
    push %r8
    push %r9
    push %rax
    sub $136, %rsp
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    mov %r11, %rdi
    mov %r10, %rsi
    call kaldrani_openssl_resolve
    mov %rax, %r11
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    add $136, %rsp
    pop %rax
    pop %r9
    pop %r8
    pop %rcx
    pop %rdx
    pop %rsi
    pop %rdi
    pop %rbp
    jmp *%r11
    .size kaldrani_openssl_first_call, .-kaldrani_openssl_first_call
)");

// Where control-flow protection is on, an indirect jump may only land on an end-branch mark.
#ifdef __CET__
#define KALDRANI_LANDING "  endbr64\n"
#else
#define KALDRANI_LANDING ""
#endif

#define KALDRANI_OPENSSL_STUB(name)                                                              \
    asm(".pushsection .data\n"                                                                  \
        "  .p2align 3\n"                                                                        \
        ".Lslot_" #name ": .quad .Lfirst_" #name "\n"                                           \
        ".popsection\n"                                                                         \
        ".pushsection .rodata\n"                                                                \
        ".Lname_" #name ": .asciz \"" #name "\"\n"                                              \
        ".popsection\n"                                                                         \
        ".text\n"                                                                               \
        "  .p2align 4\n"                                                                        \
        "  .globl " #name "\n"                                                                  \
        "  .hidden " #name "\n"                                                                 \
        "  .type " #name ", @function\n" #name ":\n" KALDRANI_LANDING                           \
        "  jmp *.Lslot_" #name "(%rip)\n"                                                       \
        ".Lfirst_" #name ":\n" KALDRANI_LANDING                                                 \
        "  lea .Lslot_" #name "(%rip), %r11\n"                                                  \
        "  lea .Lname_" #name "(%rip), %r10\n"                                                  \
        "  jmp kaldrani_openssl_first_call\n"                                                   \
        "  .size " #name ", .-" #name "\n");

KALDRANI_OPENSSL_FUNCTIONS(KALDRANI_OPENSSL_STUB)

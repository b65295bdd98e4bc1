// Checking and unpacking a release archive as the updater does it: the checksum file's Ed25519 signature,
// the archive's SHA-256, then libarchive into a fresh folder.
//   bench_update_pruefen --signieren ARCHIV     writes ARCHIV.sha256, ARCHIV.sha256.sig and prints the public key
//   bench_update_pruefen ARCHIV SCHLUESSEL ZIEL  checks and unpacks (exit status 0 on success)
#include <sodium.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "lk-app/einstellungen/update.h"
#include "benchhilfe.h"

namespace {

using benchhilfe::lesen;

std::string hex(const unsigned char* d, std::size_t n) {
    std::string h;
    for (std::size_t i = 0; i < n; ++i) h += fmt::format("{:02x}", d[i]);
    return h;
}

}  // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0) return 2;
    if (argc == 3 && std::string(argv[1]) == "--signieren") {
        const std::string archiv = argv[2];
        const std::string daten = lesen(archiv);
        unsigned char d[crypto_hash_sha256_BYTES];
        crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(daten.data()), daten.size());
        const std::string summen = fmt::format("{}  {}\n", hex(d, sizeof d), update::DATEI);
        unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES], sig[crypto_sign_BYTES];
        crypto_sign_keypair(pk, sk);
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(summen.data()), summen.size(), sk);
        std::ofstream(archiv + ".sha256", std::ios::binary) << summen;
        std::ofstream(archiv + ".sha256.sig", std::ios::binary).write(reinterpret_cast<const char*>(sig), sizeof sig);
        std::puts(hex(pk, sizeof pk).c_str());
        return 0;
    }
    if (argc != 4) {
        std::fputs("bench_update_pruefen ARCHIV SCHLUESSEL ZIEL | --signieren ARCHIV\n", stderr);
        return 2;
    }
    const std::string archiv = argv[1];
    auto r = update::auspacken(archiv, lesen(archiv + ".sha256"), lesen(archiv + ".sha256.sig"), argv[2], argv[3]);
    if (!r) {
        std::fprintf(stderr, "%s\n", r.error().c_str());
        return 1;
    }
    return 0;
}

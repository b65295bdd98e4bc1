#pragma once
// Test seam of the SFTP client: the clock and the answer time by which a silent server is detected, and the
// bounds of one listing.
#include <chrono>
#include <cstdint>
#include <functional>

namespace lk_vfs::sftp::naht {

using Uhr = std::function<std::chrono::steady_clock::time_point()>;

// The clock the answer time is measured with; an empty function restores the steady clock. The waits
// themselves still look at it every 200 ms of real time.
void uhr_setzen(Uhr uhr);
// How long a request may go without any packet from the server; 0 restores 60 s.
void antwortfrist_setzen(std::chrono::milliseconds frist);
// The most entries and bytes of names one listing reads; 0 restores 10,000,000 entries and 1 GiB.
void listengrenze_setzen(std::uint64_t eintraege, std::uint64_t namen_bytes);

}  // namespace lk_vfs::sftp::naht

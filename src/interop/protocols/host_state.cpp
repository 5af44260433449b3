// interop/protocols/host_state.cpp: the validity queries and gates of the
// protocols whose proxies are declared in protocols.h. Each line says which
// proxies a type's slots and methods call, in check order.
#include "interop/protocols/host_state.h"

#include "interop/protocols/protocols.h"

// ------------------------------------------------------------ own proxies

QRN_EXPORT bool wrpPye_bltp_idisposable_is_not_valid(std::string& message) {
    // Answers true with the proxy's error text in message when the disposable proxy did not bind,
    // and flags the answer as not to be kept when that proxy could not be built this time, so a
    // gate asking through it builds its record again later.
    return proxy_is_not_valid<PyHost_ph_Disposable>(message);
}
QRN_EXPORT bool wrpPye_bltp_iter_is_not_valid(std::string& message) {
    return proxy_is_not_valid<PyHost_ph_Iter>(message);
}
QRN_EXPORT bool wrpPye_bltp_iterable_is_not_valid(std::string& message) {
    return proxy_is_not_valid<PyHost_ph_Iterable>(message);
}
QRN_EXPORT bool wrpPye_bltp_icollection_is_not_valid(std::string& message) {
    return proxy_is_not_valid<PyHost_ph_ICol>(message);
}
QRN_EXPORT bool wrpPye_bltp_ilist_is_not_valid(std::string& message) {
    return proxy_is_not_valid<PyHost_ph_IList>(message);
}

namespace {

// Own queries of the two class protocols, each used only as the first entry of its aggregate gate;
// the exported class query reports the whole aggregate instead.
bool colbase_own(std::string& message) { return proxy_is_not_valid<PyHost_ph_ColBase>(message); }
bool rocolbase_own(std::string& message) { return proxy_is_not_valid<PyHost_ph_RoColBase>(message); }

using DisposableGate = ValidityGate<wrpPye_bltp_idisposable_is_not_valid>;
using IterGate = ValidityGate<wrpPye_bltp_iter_is_not_valid>;
using IterableGate = ValidityGate<wrpPye_bltp_iterable_is_not_valid>;
using IColGate = ValidityGate<wrpPye_bltp_icollection_is_not_valid, wrpPye_bltp_iterable_is_not_valid>;
using IListGate = ValidityGate<wrpPye_bltp_ilist_is_not_valid, wrpPye_bltp_icollection_is_not_valid,
                               wrpPye_bltp_iterable_is_not_valid>;
using ColBaseGate = ValidityGate<colbase_own, wrpPye_bltp_ilist_is_not_valid, wrpPye_bltp_icollection_is_not_valid,
                                 wrpPye_bltp_iterable_is_not_valid>;
using RoColBaseGate =
    ValidityGate<rocolbase_own, wrpPye_bltp_icollection_is_not_valid, wrpPye_bltp_iterable_is_not_valid>;

}  // namespace

// ------------------------------------------------------------ aggregates

QRN_EXPORT bool wrpPye_bltp_colbase_is_not_valid(std::string& message) { return ColBaseGate::is_not_valid(message); }
// Same one-time record as wrpPye_uafn_rocolbase_invalidate: the own query first, then the
// collection query, then the iterable query, stopping at the first that answers true.
QRN_EXPORT bool wrpPye_bltp_rocolbase_is_not_valid(std::string& message) {
    return RoColBaseGate::is_not_valid(message);
}

// ------------------------------------------------------------ gates

bool wrpPye_uafn_idisposable_invalidate() { return DisposableGate::invalidate(); }
// Each gate keeps one record per gate type; for example, the ilist gate asks the ilist,
// icollection and iterable queries in that order, and a failure in either of the last two chains
// the referenced-type TypeError.
bool wrpPye_uafn_iter_invalidate() { return IterGate::invalidate(); }
bool wrpPye_uafn_iterable_invalidate() { return IterableGate::invalidate(); }
bool wrpPye_uafn_icol_invalidate() { return IColGate::invalidate(); }
bool wrpPye_uafn_ilist_invalidate() { return IListGate::invalidate(); }
// Shares ColBaseGate's record with wrpPye_bltp_colbase_is_not_valid, so the exported query and the
// type's slots give the same answer.
bool wrpPye_uafn_colbase_invalidate() { return ColBaseGate::invalidate(); }
bool wrpPye_uafn_rocolbase_invalidate() { return RoColBaseGate::invalidate(); }

// PSTCancelToken.h: the cancel of one load request (a message or an attachment being opened).
//
// Each cancelable request owns a token of its own. The request passes it to the cancelable
// PSTClass wrapper, which makes it the current token of the calling thread for its one locked
// core call; the core's block reader polls it before every read and the attachment loop after
// every row. Any thread may call cancel(): a load already running inside the core lock stops at
// its next block read and the wrapper returns its quiet failure (a null record, or a message
// without its remaining attachments). Only the request holding the token is affected, never a
// load of another thread or another request.
//
// A viewer that starts a newer load cancels the token of its previous one:
//
//   m_token->cancel();                          // the older load, wherever it runs
//   m_token = PSTCancelToken::create();
//   PstMsgPtr msg = PSTClass::openMessageFromPst(pst, nid, bid, PST_LOAD_BODY, m_token.get());
//   if (!msg && m_token->wasCancelled()) return;  // quietly
//
// Threads: every member may be called from any thread. Ownership: shared (std::shared_ptr), so a
// canceller and the running load may each hold it; a token is used for one request.
#pragma once

#include "pst_ndb.h"

#include <memory>

class PSTCancelToken
{
public:
    using Ptr = std::shared_ptr<PSTCancelToken>;
    static Ptr create() { return std::make_shared<PSTCancelToken>(); }

    PSTCancelToken() = default;
    PSTCancelToken(const PSTCancelToken &) = delete;
    PSTCancelToken &operator=(const PSTCancelToken &) = delete;

    // Asks the request to stop. Takes effect at its next block read, also when that read is
    // already inside the core lock; a request that has not started yet fails at its first read.
    void cancel() { m_core.requested.store(1); }
    bool isCancelRequested() const { return m_core.requested.load() != 0; }
    // True once the core refused a read of this request because of the cancel.
    bool wasCancelled() const { return m_core.cancelled.load() != 0; }

    // The core's record of the token (for PSTClass).
    pst_cancel_token *core() { return &m_core; }

private:
    pst_cancel_token m_core;
};

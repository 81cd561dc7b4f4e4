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
// A thread whose whole work is one long request (the shell's thread that reopens the registered
// files, a batch adding files) makes its token current for that work with a Scope: every core read
// the thread makes meanwhile through a wrapper that is not itself cancelable then fails quietly
// once the token is cancelled, so a quit stops a long folder walk at its next read.
//
//   PSTCancelToken::Scope scope(m_loaderToken.get());
//   TreeNode::Ptr node = TreeNode::initWithPSTPref(entry);   // null or partial once cancelled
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
    // already inside the core lock; a request that has not started yet fails at its first read,
    // and one waiting for the core lock stops waiting (PSTClass.h).
    void cancel() { m_core.requested.store(1); }
    bool isCancelRequested() const { return m_core.requested.load() != 0; }
    // True once the core refused a read of this request because of the cancel.
    bool wasCancelled() const { return m_core.cancelled.load() != 0; }

    // The core's record of the token (for PSTClass).
    pst_cancel_token *core() { return &m_core; }

    // Makes `token` (null: none) the calling thread's current token for the life of the scope,
    // then puts the thread's previous one back. A cancelable wrapper called inside makes its own
    // token current for its one call and restores this one afterwards.
    class Scope
    {
    public:
        explicit Scope(PSTCancelToken *token)
            : m_previous(pst_cancel_token_swap(token ? token->core() : nullptr))
        {
        }
        ~Scope() { pst_cancel_token_swap(m_previous); }
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        pst_cancel_token *m_previous;
    };

private:
    pst_cancel_token m_core;
};

// CoreRecords.h: owning holders of the core's records for everything above the core.
//
// The core hands out malloc-based records that the caller frees with the matching pst_*_free
// function. Above the core nobody frees a record by hand: each record lives in one of these
// holders, which calls that function when it goes. Freeing needs no core lock, so a holder may be
// dropped on any thread. The open file itself (pst_handler) is not held here: PSTFileHandle owns
// it, because closing it takes the core lock and ends the bookmark's access.
//
//   PstMsgPtr msg = PSTClass::openMessageFromPst(pst, nid, 0, PST_LOAD_BODY);
//   if (msg) { PstData html = PSTClass::messageHtmlBody(msg.get()); ... }  // both freed at scope end
#pragma once

#include "pst_record_ptr.h"
#include "pstcore.h"

#include <QByteArray>
#include <QString>

#include <cstdlib>
#include <memory>
#include <utility>

template <typename T, void (*Free)(T **)> using PstRecordPtr = pst_record_ptr<T, Free>;

using PstFolderPtr = PstRecordPtr<pst_folder_handler, pst_folder_free>;
using PstFolderRowsPtr = PstRecordPtr<pst_folder_rows, pst_folder_rows_close>;
using PstShortMsgPtr = PstRecordPtr<pst_short_msg_handler, pst_short_msg_free>;
using PstMsgPtr = PstRecordPtr<pst_msg_handler, pst_msg_free>;
using PstAttachmentPtr = PstRecordPtr<pst_attachment_handler, pst_attachment_free>;
using PstAppointmentPtr = PstRecordPtr<pst_appointment_handler, pst_appointment_free>;
using PstRecurrencePtr = PstRecordPtr<pst_recurrence_handler, pst_recurrence_free>;
using PstTaskPtr = PstRecordPtr<pst_task_handler, pst_task_free>;
using PstJournalPtr = PstRecordPtr<pst_journal_handler, pst_journal_free>;
using PstDistListPtr = PstRecordPtr<pst_distlist_members, pst_distlist_free>;
using PstOneOffsPtr = PstRecordPtr<pst_distlist_oneoffs, pst_distlist_oneoff_free>;
using PstStringListPtr = PstRecordPtr<pst_string_list, pst_string_list_free>;

// Row `item` of a folder record read with its item rows; null when the record has none or `item`
// is not below its row count.
inline const pst_folder_item *folderItemRow(const pst_folder_handler *folder, uint32_t item)
{
    if (!folder || !folder->items_loaded || !folder->items || item >= folder->message_count)
        return nullptr;
    return &folder->items[item];
}

// A NUL-terminated string the core allocated with malloc (freed with free()).
struct PstCStringFreer {
    void operator()(char *p) const { free(p); }
};
using PstCStringPtr = std::unique_ptr<char, PstCStringFreer>;

// A record the core hands out by value (pst_data, pst_pair_list), freed with `Free` when the
// holder goes. Moves, never copies.
template <typename T, void (*Free)(T *)> class PstByValue
{
public:
    PstByValue() = default;
    explicit PstByValue(T value) : m_value(value) {}
    PstByValue(PstByValue &&other) noexcept : m_value(std::exchange(other.m_value, T{})) {}
    PstByValue &operator=(PstByValue &&other) noexcept
    {
        if (this != &other) {
            Free(&m_value);
            m_value = std::exchange(other.m_value, T{});
        }
        return *this;
    }
    PstByValue(const PstByValue &) = delete;
    PstByValue &operator=(const PstByValue &) = delete;
    ~PstByValue() { Free(&m_value); }

    const T &get() const { return m_value; }
    const T *operator->() const { return &m_value; }
    // Hands the record over to the caller, who frees it.
    T release() { return std::exchange(m_value, T{}); }

protected:
    T m_value{};
};

// A pst_data held by value. An empty holder (bytes null) is the core's "absent" or failure value.
class PstData : public PstByValue<pst_data, pst_data_free>
{
public:
    using PstByValue::PstByValue;

    bool isNull() const { return m_value.bytes == nullptr; }
    // Null or of length 0.
    bool isEmpty() const { return m_value.bytes == nullptr || m_value.length == 0; }
    const uint8_t *bytes() const { return m_value.bytes; }
    uint32_t length() const { return m_value.length; }
    uint16_t type() const { return m_value.type; }
    // A copy of the bytes (length bytes; a trailing NUL the core adds is not included).
    QByteArray toByteArray() const
    {
        return isNull() ? QByteArray()
                        : QByteArray(reinterpret_cast<const char *>(m_value.bytes), int(m_value.length));
    }
};

using PstPairList = PstByValue<pst_pair_list, pst_pair_list_free>;

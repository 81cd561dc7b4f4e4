// dump.cpp: developer dumps of the core (see pst_dump.h). They read through the ordinary readers
// of the core and print what they get; a B-tree page is read raw from the file and checked before
// its entries are printed.
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

#include "pst_appointment.h"
#include "pst_charset.h"
#include "pst_dump.h"
#include "pst_fetch.h"
#include "pst_internal.h"
#include "pst_folder.h"
#include "pst_folder_private.h"
#include "pst_ltp.h"
#include "pst_message.h"
#include "pst_mime.h"
#include "pst_ndb.h"

namespace
{

// Prints store structures as text for developers: property and table listings, B-tree pages,
// folder trees, message parts, time zones and raw bytes. Most public functions open an object,
// hand it to an internal printer and close it again. The recursive walks over pages and folders
// carry a set of places already visited and a depth limit, so links that loop in a damaged file
// still end. The fetch dump builds one string from a flat list of message parts. Small text and
// file helpers close the set.
struct TagName {
    uint16_t id;
    const char *name;
};

// Canonical names of the tagged properties met most often (sorted by ID).
const TagName kTagNames[] = {
    {0x0001, "PidTagTemplateData"},
    {0x0002, "PidTagAlternateRecipientAllowed"},
    {0x0004, "PidTagScriptData"},
    {0x0005, "PidTagAutoForwarded"},
    {0x000F, "PidTagDeferredDeliveryTime"},
    {0x0010, "PidTagDeliverTime"},
    {0x0015, "PidTagExpiryTime"},
    {0x0017, "PidTagImportance"},
    {0x001A, "PidTagMessageClass"},
    {0x0023, "PidTagOriginatorDeliveryReportRequested"},
    {0x0025, "PidTagParentKey"},
    {0x0026, "PidTagPriority"},
    {0x0029, "PidTagReadReceiptRequested"},
    {0x002B, "PidTagRecipientReassignmentProhibited"},
    {0x002E, "PidTagOriginalSensitivity"},
    {0x0030, "PidTagReplyTime"},
    {0x0036, "PidTagSensitivity"},
    {0x0037, "PidTagSubject"},
    {0x0039, "PidTagClientSubmitTime"},
    {0x003B, "PidTagSentRepresentingSearchKey"},
    {0x003D, "PidTagSubjectPrefix"},
    {0x003F, "PidTagReceivedByEntryId"},
    {0x0040, "PidTagReceivedByName"},
    {0x0041, "PidTagSentRepresentingEntryId"},
    {0x0042, "PidTagSentRepresentingName"},
    {0x0043, "PidTagReceivedRepresentingEntryId"},
    {0x0044, "PidTagReceivedRepresentingName"},
    {0x004F, "PidTagReplyRecipientEntries"},
    {0x0050, "PidTagReplyRecipientNames"},
    {0x0051, "PidTagReceivedBySearchKey"},
    {0x0052, "PidTagReceivedRepresentingSearchKey"},
    {0x0057, "PidTagMessageToMe"},
    {0x0058, "PidTagMessageCcMe"},
    {0x0060, "PidTagStartDate"},
    {0x0061, "PidTagEndDate"},
    {0x0062, "PidTagOwnerAppointmentId"},
    {0x0063, "PidTagResponseRequested"},
    {0x0064, "PidTagSentRepresentingAddressType"},
    {0x0065, "PidTagSentRepresentingEmailAddress"},
    {0x0070, "PidTagConversationTopic"},
    {0x0071, "PidTagConversationIndex"},
    {0x0075, "PidTagReceivedByAddressType"},
    {0x0076, "PidTagReceivedByEmailAddress"},
    {0x0077, "PidTagReceivedRepresentingAddressType"},
    {0x0078, "PidTagReceivedRepresentingEmailAddress"},
    {0x007D, "PidTagTransportMessageHeaders"},
    {0x0C15, "PidTagRecipientType"},
    {0x0C17, "PidTagReplyRequested"},
    {0x0C19, "PidTagSenderEntryId"},
    {0x0C1A, "PidTagSenderName"},
    {0x0C1D, "PidTagSenderSearchKey"},
    {0x0C1E, "PidTagSenderAddressType"},
    {0x0C1F, "PidTagSenderEmailAddress"},
    {0x0E01, "PidTagDeleteAfterSubmit"},
    {0x0E02, "PidTagDisplayBcc"},
    {0x0E03, "PidTagDisplayCc"},
    {0x0E04, "PidTagDisplayTo"},
    {0x0E06, "PidTagMessageDeliveryTime"},
    {0x0E07, "PidTagMessageFlags"},
    {0x0E08, "PidTagMessageSize"},
    {0x0E0F, "PidTagResponsibility"},
    {0x0E12, "PidTagMessageRecipients"},
    {0x0E13, "PidTagMessageAttachments"},
    {0x0E17, "PidTagMessageStatus"},
    {0x0E1B, "PidTagHasAttachments"},
    {0x0E1F, "PidTagRtfInSync"},
    {0x0E20, "PidTagAttachSize"},
    {0x0E21, "PidTagAttachNumber"},
    {0x0E23, "PidTagInternetArticleNumber"},
    {0x0E27, "PidTagSecurityDescriptor"},
    {0x0E30, "PidTagReplItemid"},
    {0x0E33, "PidTagReplChangenum"},
    {0x0E34, "PidTagReplVersionhistory"},
    {0x0E38, "PidTagReplFlags"},
    {0x0E3C, "PidTagReplCopiedfromVersionhistory"},
    {0x0E3D, "PidTagReplCopiedfromItemid"},
    {0x0E79, "PidTagTrustSender"},
    {0x0FF4, "PidTagAccess"},
    {0x0FF6, "PidTagInstanceKey"},
    {0x0FF7, "PidTagAccessLevel"},
    {0x0FF8, "PidTagMappingSignature"},
    {0x0FF9, "PidTagRecordKey"},
    {0x0FFA, "PidTagStoreRecordKey"},
    {0x0FFB, "PidTagStoreEntryId"},
    {0x0FFE, "PidTagObjectType"},
    {0x0FFF, "PidTagEntryId"},
    {0x1000, "PidTagBody"},
    {0x1009, "PidTagRtfCompressed"},
    {0x1013, "PidTagHtml"},
    {0x1035, "PidTagInternetMessageId"},
    {0x1039, "PidTagInternetReferences"},
    {0x1042, "PidTagInReplyToId"},
    {0x1080, "PidTagIconIndex"},
    {0x1081, "PidTagLastVerbExecuted"},
    {0x1082, "PidTagLastVerbExecutionTime"},
    {0x1090, "PidTagFlagStatus"},
    {0x1091, "PidTagFlagCompleteTime"},
    {0x10F4, "PidTagAttributeHidden"},
    {0x10F6, "PidTagAttributeReadOnly"},
    {0x3001, "PidTagDisplayName"},
    {0x3002, "PidTagAddressType"},
    {0x3003, "PidTagEmailAddress"},
    {0x3004, "PidTagComment"},
    {0x3007, "PidTagCreationTime"},
    {0x3008, "PidTagLastModificationTime"},
    {0x300B, "PidTagSearchKey"},
    {0x3010, "PidTagTargetEntryId"},
    {0x3013, "PidTagConversationId"},
    {0x3016, "PidTagConversationIndexTracking"},
    {0x3018, "PidTagArchiveTag"},
    {0x3019, "PidTagPolicyTag"},
    {0x301A, "PidTagRetentionPeriod"},
    {0x301D, "PidTagRetentionFlags"},
    {0x301E, "PidTagArchivePeriod"},
    {0x3301, "PidTagFormVersion"},
    {0x3416, "PidTagSecureSubmitFlags"},
    {0x35DF, "PidTagValidFolderMask"},
    {0x35E0, "PidTagIpmSubtreeEntryId"},
    {0x35E2, "PidTagIpmOutboxEntryId"},
    {0x35E3, "PidTagIpmWastebasketEntryId"},
    {0x35E4, "PidTagIpmSentMailEntryId"},
    {0x35E5, "PidTagViewsEntryId"},
    {0x35E6, "PidTagCommonViewsEntryId"},
    {0x35E7, "PidTagFinderEntryId"},
    {0x3602, "PidTagContentCount"},
    {0x3603, "PidTagContentUnreadCount"},
    {0x3604, "PidTagCreateTemplates"},
    {0x3605, "PidTagDetailsTable"},
    {0x360A, "PidTagSubfolders"},
    {0x3613, "PidTagContainerClass"},
    {0x3617, "PidTagAssociatedContentCount"},
    {0x36D0, "PidTagIpmAppointmentEntryId"},
    {0x36D1, "PidTagIpmContactEntryId"},
    {0x36D2, "PidTagIpmJournalEntryId"},
    {0x36D3, "PidTagIpmNoteEntryId"},
    {0x36D4, "PidTagIpmTaskEntryId"},
    {0x36D5, "PidTagRemindersOnlineEntryId"},
    {0x36D7, "PidTagIpmDraftsEntryId"},
    {0x36D8, "PidTagAdditionalRenEntryIds"},
    {0x36D9, "PidTagAdditionalRenEntryIdsEx"},
    {0x36DA, "PidTagExtendedFolderFlags"},
    {0x36E4, "PidTagFreeBusyEntryIds"},
    {0x3701, "PidTagAttachDataBinary"},
    {0x3702, "PidTagAttachEncoding"},
    {0x3703, "PidTagAttachExtension"},
    {0x3704, "PidTagAttachFilename"},
    {0x3705, "PidTagAttachMethod"},
    {0x3707, "PidTagAttachLongFilename"},
    {0x3708, "PidTagAttachPathname"},
    {0x3709, "PidTagAttachRendering"},
    {0x370A, "PidTagAttachTag"},
    {0x370B, "PidTagRenderingPosition"},
    {0x370C, "PidTagAttachTransportName"},
    {0x370D, "PidTagAttachLongPathname"},
    {0x370E, "PidTagAttachMimeTag"},
    {0x370F, "PidTagAttachAdditionalInformation"},
    {0x3711, "PidTagAttachContentBase"},
    {0x3712, "PidTagAttachContentId"},
    {0x3713, "PidTagAttachContentLocation"},
    {0x3714, "PidTagAttachFlags"},
    {0x3719, "PidTagAttachPayloadProviderGuidString"},
    {0x371A, "PidTagAttachPayloadClass"},
    {0x3900, "PidTagDisplayType"},
    {0x3902, "PidTagTemplateid"},
    {0x3905, "PidTagDisplayTypeEx"},
    {0x39FE, "PidTagSmtpAddress"},
    {0x39FF, "PidTagAddressBookDisplayNamePrintable"},
    {0x3A00, "PidTagAccount"},
    {0x3A02, "PidTagCallbackTelephoneNumber"},
    {0x3A05, "PidTagGeneration"},
    {0x3A06, "PidTagGivenName"},
    {0x3A07, "PidTagGovernmentIdNumber"},
    {0x3A08, "PidTagBusinessTelephoneNumber"},
    {0x3A09, "PidTagHomeTelephoneNumber"},
    {0x3A0A, "PidTagInitials"},
    {0x3A0B, "PidTagKeyword"},
    {0x3A0C, "PidTagLanguage"},
    {0x3A0D, "PidTagLocation"},
    {0x3A0F, "PidTagMessageHandlingSystemCommonName"},
    {0x3A10, "PidTagOrganizationalIdNumber"},
    {0x3A11, "PidTagSurname"},
    {0x3A12, "PidTagOriginalEntryId"},
    {0x3A15, "PidTagPostalAddress"},
    {0x3A16, "PidTagCompanyName"},
    {0x3A17, "PidTagTitle"},
    {0x3A18, "PidTagDepartmentName"},
    {0x3A19, "PidTagOfficeLocation"},
    {0x3A1A, "PidTagPrimaryTelephoneNumber"},
    {0x3A1B, "PidTagBusiness2TelephoneNumber"},
    {0x3A1C, "PidTagMobileTelephoneNumber"},
    {0x3A1D, "PidTagRadioTelephoneNumber"},
    {0x3A1E, "PidTagCarTelephoneNumber"},
    {0x3A1F, "PidTagOtherTelephoneNumber"},
    {0x3A20, "PidTagTransmittableDisplayName"},
    {0x3A21, "PidTagPagerTelephoneNumber"},
    {0x3A23, "PidTagPrimaryFaxNumber"},
    {0x3A24, "PidTagBusinessFaxNumber"},
    {0x3A25, "PidTagHomeFaxNumber"},
    {0x3A26, "PidTagCountry"},
    {0x3A27, "PidTagLocality"},
    {0x3A28, "PidTagStateOrProvince"},
    {0x3A29, "PidTagStreetAddress"},
    {0x3A2A, "PidTagPostalCode"},
    {0x3A2B, "PidTagPostOfficeBox"},
    {0x3A2C, "PidTagTelexNumber"},
    {0x3A2D, "PidTagIsdnNumber"},
    {0x3A2E, "PidTagAssistantTelephoneNumber"},
    {0x3A2F, "PidTagHome2TelephoneNumber"},
    {0x3A30, "PidTagAssistant"},
    {0x3A40, "PidTagSendRichInfo"},
    {0x3A41, "PidTagWeddingAnniversary"},
    {0x3A42, "PidTagBirthday"},
    {0x3A43, "PidTagHobbies"},
    {0x3A44, "PidTagMiddleName"},
    {0x3A45, "PidTagDisplayNamePrefix"},
    {0x3A46, "PidTagProfession"},
    {0x3A47, "PidTagReferredByName"},
    {0x3A48, "PidTagSpouseName"},
    {0x3A49, "PidTagComputerNetworkName"},
    {0x3A4A, "PidTagCustomerId"},
    {0x3A4B, "PidTagTelecommunicationsDeviceForDeafTelephoneNumber"},
    {0x3A4C, "PidTagFtpSite"},
    {0x3A4D, "PidTagGender"},
    {0x3A4E, "PidTagManagerName"},
    {0x3A4F, "PidTagNickname"},
    {0x3A50, "PidTagPersonalHomePage"},
    {0x3A51, "PidTagBusinessHomePage"},
    {0x3A57, "PidTagCompanyMainTelephoneNumber"},
    {0x3A58, "PidTagChildrensNames"},
    {0x3A59, "PidTagHomeAddressCity"},
    {0x3A5A, "PidTagHomeAddressCountry"},
    {0x3A5B, "PidTagHomeAddressPostalCode"},
    {0x3A5C, "PidTagHomeAddressStateOrProvince"},
    {0x3A5D, "PidTagHomeAddressStreet"},
    {0x3A5E, "PidTagHomeAddressPostOfficeBox"},
    {0x3A5F, "PidTagOtherAddressCity"},
    {0x3A60, "PidTagOtherAddressCountry"},
    {0x3A61, "PidTagOtherAddressPostalCode"},
    {0x3A62, "PidTagOtherAddressStateOrProvince"},
    {0x3A63, "PidTagOtherAddressStreet"},
    {0x3A64, "PidTagOtherAddressPostOfficeBox"},
    {0x3A71, "PidTagSendInternetEncoding"},
    {0x3FDE, "PidTagInternetCodepage"},
    {0x3FE5, "PidTagFreeBusyCountMonths"},
    {0x3FF1, "PidTagMessageLocaleId"},
    {0x3FF8, "PidTagCreatorName"},
    {0x3FF9, "PidTagCreatorEntryId"},
    {0x3FFA, "PidTagLastModifierName"},
    {0x3FFB, "PidTagLastModifierEntryId"},
    {0x3FFD, "PidTagMessageCodepage"},
    {0x4019, "PidTagSenderFlags"},
    {0x401A, "PidTagSentRepresentingFlags"},
    {0x5902, "PidTagInternetMailOverrideFormat"},
    {0x5909, "PidTagMessageEditorFormat"},
    {0x5D01, "PidTagSenderSmtpAddress"},
    {0x5D02, "PidTagSentRepresentingSmtpAddress"},
    {0x5FF6, "PidTagRecipientDisplayName"},
    {0x5FF7, "PidTagRecipientEntryId"},
    {0x5FFD, "PidTagRecipientFlags"},
    {0x5FFF, "PidTagRecipientTrackStatus"},
    {0x6619, "PidTagUserEntryId"},
    {0x662F, "PidTagFolderId"},
    {0x6633, "PidTagPstPassword"},
    {0x6638, "PidTagSerializedReplidGuidMap"},
    {0x6649, "PidTagReplItemid"},
    {0x67F2, "PidTagLtpRowId"},
    {0x67F3, "PidTagLtpRowVer"},
    {0x67FF, "PidTagPstHiddenCount"},
    {0x6834, "PidTagSearchFolderLastUsed"},
    {0x6835, "PidTagSearchFolderExpiration"},
    {0x6842, "PidTagScheduleInfoDelegatorWantsCopy"},
    {0x7C06, "PidTagRoamingDatatypes"},
    {0x7C07, "PidTagRoamingDictionary"},
    {0x7C08, "PidTagRoamingXmlStream"},
    {0x7D01, "PidTagProcessed"},
    {0x7FF9, "PidTagExceptionReplaceTime"},
    {0x7FFA, "PidTagAttachmentLinkId"},
    {0x7FFB, "PidTagExceptionStartTime"},
    {0x7FFC, "PidTagExceptionEndTime"},
    {0x7FFD, "PidTagAttachmentFlags"},
    {0x7FFE, "PidTagAttachmentHidden"},
    {0x7FFF, "PidTagAttachmentContactPhoto"},
};

// Widths outside 1 to 255 give no padding, which keeps a negative indent from turning into a huge
// size. A folder walk started at indent 0 reaches 256 at depth 64, and that level prints at the
// margin.
std::string indentOf(int n)
{
    return std::string(n > 0 && n < 256 ? size_t(n) : 0, ' ');
}

// Property records of a property context's BTH (key: ID; entry: type, value field).
void dumpPcRecords(FILE *out, pst_handler *pst, pst_pc *pc, bool values)
{
    // Callers pass the result of an open call unchecked; a failed open ends here with nothing
    // printed.
    if (!pc || !pc->heap)
        return;
    // The result is an array of record pointers ended by a null pointer, which is what stops the
    // loop below.
    uint8_t **records = pst_bth_records(pc->heap, pst_heap_user_root_hid(pc->heap));
    if (!records)
        return;
    // 8-bit strings in the code page the node's own properties name, else the file's.
    char *charset = values ? pst_node_strings_charset(pst, pc, 0) : nullptr;
    // The loop reads bytes 0 to 7 of each record, so a tree with shorter records is skipped;
    // cleanup still runs.
    if (pst_bth_record_size(pc->heap, pst_heap_user_root_hid(pc->heap)) >= 8) {
        for (uint8_t **r = records; *r; ++r) {
            const uint8_t *p = *r;
            const uint16_t id = uint16_t(p[0] | p[1] << 8);
            const uint16_t type = uint16_t(p[2] | p[3] << 8);
            // The top byte is widened before the shift because a value of 0x80 or more shifted by
            // 24 would overflow a signed int. Bytes 78 56 34 12 give 0x12345678.
            const uint32_t value = uint32_t(p[4] | p[5] << 8 | p[6] << 16 | uint32_t(p[7]) << 24);
            fprintf(out, "0x%04x - 0x%04x 0x%08x - %s", id, type, value, pst_tag_name(id));
            if (!values) {
                fputc('\n', out);
                continue;
            }
            fputs(" - \n", out);
            // The record's own value field may only refer to data held elsewhere, so the full
            // value is fetched by ID.
            pst_data v = pst_pc_get(pc, id);
            // Values of other types get a blank line in place of text.
            if (pst_value_is_string(v)) {
                if (v.type == PT_STRING8) {
                    // The value owns its charset string, so the old one is freed and a fresh copy
                    // put in for each value; sharing the one pointer would leave it freed after
                    // the first.
                    free(v.charset);
                    v.charset = charset ? pst_strdup(charset) : nullptr;
                }
                char *s = static_cast<char *>(pst_value_decode(v));
                if (s)
                    fputs(s, out);
                free(s);
            }
            pst_data_free(&v);
            fputc('\n', out);
        }
    }
    free(charset);
    // The records are released through the first pointer alone, then the pointer array. An empty
    // list has a null first entry, hence the test.
    if (records[0])
        free(records[0]);
    free(records);
}

// Prints ID, type and name of each column in the table's own order. A null table prints nothing,
// so the two callers need not test their open call.
void dumpColumns(FILE *out, pst_tc *tc)
{
    if (!tc)
        return;
    for (uint32_t i = 0; i < tc->cCols; ++i)
        fprintf(out, "0x%04x - 0x%04x - %s\n", tc->columns[i].id, tc->columns[i].type,
                pst_tag_name(tc->columns[i].id));
}

// ---- B-tree pages ---------------------------------------------------------------------------

constexpr int kMaxBtreeDepth = 20;

// Reads an n-byte little-endian number, n at most 8, starting from the last byte. Bytes 34 12 with
// n = 2 go from 0x12 to 0x1234. Working by bytes avoids any need for alignment, which page entries
// do not promise.
uint64_t le(const uint8_t *p, int n)
{
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// Classifies an internal block by its first two bytes, btype and cLevel, read from the file at
// offset. *kind receives 0 to 3, which is also the index into names, or -1 when the read fails or
// the pair is unknown; the text returned is static either way.
const char *blockKindName(pst_handler *pst, uint64_t offset, bool unicode, int *kind)
{
    uint8_t b[2] = {0, 0};
    *kind = -1;
    if (pst_file_read(pst, offset, 2, b) != 1)
        return "(?) ???????";
    if (b[0] == 0x01 && b[1] == 0x01)
        *kind = 0;
    else if (b[0] == 0x01 && b[1] == 0x02)
        *kind = 1;
    else if (b[0] == 0x02 && b[1] == 0x00)
        *kind = 2;
    else if (b[0] == 0x02 && b[1] == 0x01)
        *kind = 3;
    static const char *const names[] = {"(0) XBLOCK", "(1) XXBLOCK", "(2) SLBLOCK", "(3) SIBLOCK"};
    (void)unicode;
    // The -1 case must be tested before indexing.
    return *kind >= 0 ? names[*kind] : "(?) ???????";
}

// A B-tree page (512 bytes), read raw:
//   OFFSET (UNICODE / ANSI)  SIZE  FIELD    MEANING
//      0 / 0               488/496 entries  cEnt entries of cbEnt bytes each
//    488 / 496                1   cEnt      entries in use
//    490 / 498                1   cbEnt     bytes per entry
//    491 / 499                1   cLevel    0 for a leaf page
//    496 / 500                1   ptype     0x80 BBT, 0x81 NBT
// Entries, Unicode (ANSI: every 8-byte field 4 bytes):
//   intermediate  btkey 8, bid 8, ib 8          (child page at ib)
//   BBT leaf      bid 8, ib 8, cb 2, cRef 2, 4  (bid bit 0x2: internal block)
//   NBT leaf      nid 8, bidData 8, bidSub 8, nidParent 4, 4
void dumpPage(FILE *out, pst_handler *pst, uint8_t type, uint64_t offset, int depth,
              std::unordered_set<uint64_t> &seen)
{
    std::string pad = indentOf(depth * 4);
    // Page offsets come from the file, so a child may point back to a parent. insert reports false
    // for an offset seen before. The depth test comes first, so a page refused for depth is not
    // marked as visited. Depths 0 to 20 are printed.
    if (depth > kMaxBtreeDepth || !seen.insert(offset).second) {
        fprintf(out, "%s** page at 0x%" PRIx64 " revisited or too deep **\n", pad.c_str(), offset);
        return;
    }
    // The buffer is local to each call, so the parent's entries survive while its children are
    // read.
    uint8_t page[512];
    if (pst_file_read(pst, offset, sizeof page, page) != 1) {
        fprintf(out, "%s** page at 0x%" PRIx64 " unreadable **\n", pad.c_str(), offset);
        return;
    }
    const bool u = pst->unicode;
    // meta is both the offset of cEnt and the number of bytes open to entries: 488 in a Unicode
    // file, 496 in an ANSI one.
    const int meta = u ? 488 : 496;
    const uint8_t cEnt = page[meta], cbEnt = page[meta + 2], cLevel = page[meta + 3];
    const uint8_t ptype = page[u ? 496 : 500];
    const int idSize = u ? 8 : 4;
    // Smallest entry that covers every field read below, without trailing fields that are not
    // printed. In Unicode that is 24 bytes for an intermediate or NBT entry and 18 for a BBT leaf;
    // in ANSI it is 12 and 10.
    const uint32_t minEntry = cLevel > 0 ? 3 * idSize : (type == PST_DUMP_BBT ? 2 * idSize + 2 : 3 * idSize);
    // The order matters: cbEnt is known to be nonzero before it divides. The last test keeps all
    // entries inside the entry area; with meta 488 and cbEnt 24 at most 20 entries pass, ending at
    // byte 480. Comparing ptype with the requested tree also stops a child link that leads into
    // the other tree.
    if (ptype != type || cbEnt < minEntry || cEnt > meta / cbEnt) {
        (void)pst_corrupt();
        fprintf(out, "%s** page at 0x%" PRIx64 " is not a valid page of this tree **\n", pad.c_str(), offset);
        return;
    }
    for (uint32_t i = 0; i < cEnt; ++i) {
        const uint8_t *e = page + i * cbEnt;
        if (cLevel > 0) {
            const uint64_t key = le(e, idSize);
            // The bid between key and ib is not printed; only the file offset is needed to reach
            // the child.
            const uint64_t ib = le(e + 2 * idSize, idSize);
            if (u)
                fprintf(out, "%sKEY: 0x%" PRIx64 "\n", pad.c_str(), key);
            else
                fprintf(out, "%sKEY: 0x%x\n", pad.c_str(), unsigned(key));
            // The child is checked against the same tree type and shares seen, so a page reached
            // from two parents is expanded once.
            dumpPage(out, pst, type, ib, depth + 1, seen);
        } else if (type == PST_DUMP_BBT) {
            const uint64_t bid = le(e, idSize);
            const uint64_t ib = le(e + idSize, idSize);
            const uint16_t cb = uint16_t(le(e + 2 * idSize, 2));
            fprintf(out, "%sDATA ID: 0x%" PRIx64 " is ", pad.c_str(), bid);
            // An internal block's bytes are looked at to tell its kind; an external block is
            // reported from its entry alone.
            if (bid & 0x2) {
                int kind;
                const char *name = blockKindName(pst, ib, u, &kind);
                fprintf(out, "INTERNAL -->> %s", name);
                // kind is -1 when the block could not be classified, so no size is printed then.
                if (!u && (kind == 0 || kind == 1))
                    fprintf(out, " (size %i)", int(cb));
                fputc('\n', out);
            } else if (u) {
                fputs("** EXTERNAL **\n", out);
            } else {
                fprintf(out, "** EXTERNAL BID: 0x%08x (size: %i)**\n", unsigned(bid), int(cb));
            }
        } else {
            const uint64_t nid = le(e, idSize);
            const uint64_t bidData = le(e + idSize, idSize);
            const uint64_t bidSub = le(e + 2 * idSize, idSize);
            if (u) {
                fprintf(out, "%sLEAF NID: 0x%08" PRIx64 " (bid: 0x%" PRIx64 ", subbid: 0x%" PRIx64 ")\n",
                        pad.c_str(), nid, bidData, bidSub);
            } else if ((nid & 0x1F) == 0x04) {
                // Low five bits equal to 4 mark a message node; NID 0x00200024 is one. Only ANSI
                // files take this path, and the envelope is enough for the subject.
                pst_msg_handler *m = pst_msg_open(pst, uint32_t(nid), 0, PST_LOAD_ENVELOPE);
                fprintf(out, "%sLEAF (MSG) NID: 0x%08x (bid: 0x%08x, subbid: 0x%08x. Subject: %s\n",
                        pad.c_str(), unsigned(nid), unsigned(bidData), unsigned(bidSub),
                        m && m->subject ? m->subject : "");
                // The subject printed above belongs to the message, so the message is closed only
                // after the print.
                pst_msg_free(&m);
            } else {
                fprintf(out, "%sLEAF       NID: 0x%08x (bid: 0x%08x, subbid: 0x%08x\n", pad.c_str(),
                        unsigned(nid), unsigned(bidData), unsigned(bidSub));
            }
        }
    }
}

// ---- folders --------------------------------------------------------------------------------

enum class FolderDump { Tree, Messages, Bodies };

// Bounds the recursion for chains of distinct folders, which the visited set alone would not stop.
// The starting folder is depth 0, so up to 65 levels appear.
constexpr int kMaxFolderDepth = 64;

// Header names asked for in the message listing; the null at the end marks the end of the list.
const char *const kListFields[] = {"From", "To", "Cc", "Date", "Subject", "Message-ID", nullptr};

// Prints one folder, then its messages as what demands, then its subfolders four columns further
// in. A folder that was already visited, is too deep or cannot be opened is left out without a
// note, and its subtree with it.
void dumpFolder(FILE *out, pst_handler *pst, uint32_t nid, int indent, FolderDump what,
                std::unordered_set<uint32_t> &seen, int depth)
{
    if (depth > kMaxFolderDepth || !seen.insert(nid).second)
        return;
    // Item rows are requested just for the Messages form; the other two forms print from the
    // folder's counts and NID lists.
    pst_folder_handler *f = pst_folder_open_with_flags(
        pst, nid, what == FolderDump::Messages ? uint32_t(PST_FOLDER_ITEM_ROWS) : 0u);
    if (!f)
        return;
    std::string pad = indentOf(indent);
    if (what == FolderDump::Bodies)
        fprintf(out, "%s%s (%u) (folder nid = 0x%08x)\n", pad.c_str(), f->name, f->message_count, f->nid);
    else
        fprintf(out, "%s%s (%u)\n", pad.c_str(), f->name, f->message_count);
    // Both the loaded flag and the array are checked, since message_count alone does not show that
    // rows are present.
    if (what == FolderDump::Messages && f->items_loaded && f->items) {
        for (uint32_t i = 0; i < f->message_count; ++i) {
            const pst_folder_item &it = f->items[i];
            fprintf(out, "%s +- MSG %03u : 0x%08x : %02u/%02u/%04u %02u:%02u:%02u --> %s\n", pad.c_str(),
                    i + 1, it.nid, unsigned(it.date.day), unsigned(it.date.month), unsigned(it.date.year),
                    unsigned(it.date.hour), unsigned(it.date.minute), unsigned(it.date.second),
                    it.subject ? it.subject : "");
            // Each message is opened and closed within its turn, so a large folder does not hold
            // all its messages in memory.
            pst_msg_handler *m = pst_msg_open(pst, it.nid, 0, PST_LOAD_ENVELOPE);
            pst_data h = pst_msg_fetch(m, "", PST_FETCH_HEADER_FIELDS, kListFields);
            // A fetch that yields no bytes prints as an empty pair of brackets.
            fprintf(out, "<%s>\n", h.bytes ? (const char *)h.bytes : "");
            pst_data_free(&h);
            pst_msg_free(&m);
        }
    } else if (what == FolderDump::Bodies && f->message_nids) {
        for (uint32_t i = 0; i < f->message_count; ++i) {
            // Everything is loaded here because the full message text and the body structure are
            // both produced below.
            pst_msg_handler *m = pst_msg_open(pst, f->message_nids[i], 0, PST_LOAD_ALL);
            if (!m)
                continue;
            // The complete message is built just to learn its length, which makes this form much
            // slower than the other two.
            pst_data size = pst_msg_fetch(m, "", PST_FETCH_RFC822, nullptr);
            // Reports 1 or 0 for the %i fields below: a property counts as present when its value
            // has bytes. The fetched value is freed before returning, so three calls per message
            // leave nothing behind.
            auto has = [&](uint32_t id) {
                pst_data v = pst_pc_get(m->pc, id);
                const int yes = v.bytes != nullptr;
                pst_data_free(&v);
                return yes;
            };
            fprintf(out, "0x%08x - %u", m->nid, size.length);
            fprintf(out, "  R: %i H: %i P: %i - SUBJECT: %s\n", has(0x1009), has(0x1013), has(0x1000),
                    m->subject ? m->subject : "");
            pst_data_free(&size);
            char *bs = pst_msg_bodystructure(m, PST_BODYSTRUCTURE_EXTENDED);
            // NIL is IMAP's word for an absent value.
            fprintf(out, "%s\n", bs ? bs : "NIL");
            free(bs);
            pst_msg_free(&m);
        }
    }
    // A missing list is treated as no children, whatever the stored count says.
    uint32_t count = f->subfolder_nids ? f->subfolder_count : 0;
    // The product is formed in 64 bits so that a large count cannot wrap to a small allocation.
    uint32_t *children = count ? static_cast<uint32_t *>(pst_malloc(uint64_t(count) * 4)) : nullptr;
    if (children)
        memcpy(children, f->subfolder_nids, size_t(count) * 4);
    // The child NIDs were copied so that the folder can be closed before the recursion; otherwise
    // every ancestor would stay open down to the deepest level.
    pst_folder_free(&f);
    // If the copy could not be allocated, the folder's own lines stand and its subfolders are
    // skipped.
    for (uint32_t i = 0; children && i < count; ++i)
        dumpFolder(out, pst, children[i], indent + 4, what, seen, depth + 1);
    free(children);
}

// Common entry of the three folder dumps. NID 0 selects the store's IPM subtree. The visited set
// is new for each call, so one dump does not hide folders from the next.
void folderDump(FILE *out, pst_handler *pst, uint32_t nid, int indent, FolderDump what)
{
    if (!out || !pst)
        return;
    std::unordered_set<uint32_t> seen;
    dumpFolder(out, pst, nid ? nid : pst->ipm_subtree_nid, indent, what, seen, 0);
}

// ---- fetch dump -----------------------------------------------------------------------------

void section(std::string &out, const char *label, const char *id, pst_data d)
{
    out += "FETCH ";
    // id is null for sections of the whole message, which then print no part number.
    if (id) {
        out += "<";
        out += id;
        out += "> ";
    }
    out += "---------------------------------- ";
    out += label;
    out += " ----------------------------------\n";
    if (d.bytes) {
        // Long text is cut in the middle here, so the dump of a message with large parts stays
        // readable.
        char *s = pst_text_shorten((const char *)d.bytes, d.length);
        if (s)
            out += s;
        free(s);
    } else if (d.length) {
        // A length without bytes is content known by size alone; when both are empty just the
        // blank line follows.
        out += "(" + std::to_string(d.length) + " bytes, not loaded)";
    }
    out += "\n";
    // Takes over d: callers pass a fresh result and must not free it, or pass something still in
    // use elsewhere.
    pst_data_free(&d);
}

// Appends m's parts in order, each embedded message followed at once by its own parts. IDs are
// joined with dots: section 1 inside embedded part 2 becomes 2.1. The depth limit stops messages
// nested inside one another too far.
void collectParts(pst_part_list *list, pst_msg_handler *m, const std::string &prefix, int depth)
{
    if (!m || depth > PST_MSG_MAX_DEPTH)
        return;
    for (uint16_t i = 0; i < m->part_count; ++i) {
        const pst_msg_part &p = m->parts[i];
        // A part without a section number cannot be addressed by a fetch, so it is left out, and
        // so are the parts of a message embedded in it.
        if (!p.section)
            continue;
        std::string id = prefix.empty() ? std::string(p.section) : prefix + "." + p.section;
        // The entry records m, the message that directly holds the part, with the part's index
        // there; for nested parts this is not the outermost message.
        if (!pst_part_list_append(list, id.c_str(), p.kind, m, i))
            return;
        if (p.kind == PST_PART_EMBEDDED)
            collectParts(list, p.message, id, depth + 1);
    }
}

} // namespace

void pst_debug_hook(const void *) {}

// Binary search for the first table entry whose ID is not below id. kTagNames must stay sorted by
// ID, or entries will be missed. For 0x0003 the search stops at 0x0004, which differs, so the
// answer is UNKNOWN. The returned text is static and must not be freed.
const char *pst_tag_name(uint32_t id)
{
    // The range is half open: hi starts one past the last entry, and lo can end there.
    size_t lo = 0, hi = sizeof kTagNames / sizeof kTagNames[0];
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (kTagNames[mid].id < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    // An ID above the last entry leaves lo at the table size, so the bound is tested before the
    // entry is read.
    if (lo < sizeof kTagNames / sizeof kTagNames[0] && kTagNames[lo].id == id)
        return kTagNames[lo].name;
    return "UNKNOWN";
}

// Kinds count from 1, so kind 7 reads names[6], PART_RFC822, while 0 and anything above 7 give
// PART_UNKNOWN. The array order must follow the numeric order of the part kinds.
const char *pst_part_kind_name(uint32_t kind)
{
    static const char *const names[] = {"PART_TEXT",
                                        "PART_MULTIPART_RELATED",
                                        "PART_MULTIPART_MIXED",
                                        "PART_MULTIPART_ALTERNATE",
                                        "PART_ATTACHMENT_INLINE",
                                        "PART_ATTACHMENT_NON_INLINE",
                                        "PART_RFC822"};
    return kind >= 1 && kind <= 7 ? names[kind - 1] : "PART_UNKNOWN";
}

// Opens the table straight from its data and subnode block IDs, for tables that are not reached
// through a node of their own.
void pst_dump_tc_columns(FILE *out, pst_handler *pst, uint64_t bid_data, uint64_t bid_sub)
{
    pst_tc *tc = pst_tc_open_blocks(pst, bid_data, bid_sub);
    dumpColumns(out, tc);
    pst_tc_free(&tc);
}

void pst_dump_node_tc_columns(FILE *out, pst_handler *pst, uint32_t nid)
{
    pst_tc *tc = pst_tc_open(pst, nid);
    dumpColumns(out, tc);
    pst_tc_free(&tc);
}

// Lists the records without fetching their values, so a property stored outside the record shows
// just its raw value field.
void pst_dump_pc(FILE *out, pst_handler *pst, uint32_t nid)
{
    pst_pc *pc = pst_pc_open(pst, nid);
    dumpPcRecords(out, pst, pc, false);
    pst_pc_free(&pc);
}

// As pst_dump_pc, for a property context kept in a subnode: node_nid names the owner and
// subnode_nid the entry within it.
void pst_dump_subnode_pc(FILE *out, pst_handler *pst, uint32_t node_nid, uint32_t subnode_nid)
{
    pst_pc *pc = pst_pc_open_node_subnode(pst, node_nid, subnode_nid);
    dumpPcRecords(out, pst, pc, false);
    pst_pc_free(&pc);
}

// Adds the decoded text of string properties below each record line.
void pst_dump_pc_values(FILE *out, pst_handler *pst, uint32_t nid)
{
    pst_pc *pc = pst_pc_open(pst, nid);
    dumpPcRecords(out, pst, pc, true);
    pst_pc_free(&pc);
}

// Starts at any page of the chosen tree; offset 0 means the root from the file header, while
// another offset prints the subtree below that page. tree_type is also the ptype each page must
// carry, so other values are refused before anything is read.
void pst_dump_btree(FILE *out, pst_handler *pst, uint8_t tree_type, uint64_t offset)
{
    if (!out || !pst || (tree_type != PST_DUMP_BBT && tree_type != PST_DUMP_NBT))
        return;
    if (offset == 0)
        offset = tree_type == PST_DUMP_BBT ? pst->bbt_root : pst->nbt_root;
    std::unordered_set<uint64_t> seen;
    dumpPage(out, pst, tree_type, offset, 0, seen);
}

// Prints names and message counts only, without opening messages.
void pst_dump_folder_tree(FILE *out, pst_handler *pst, uint32_t nid, int indent)
{
    folderDump(out, pst, nid, indent, FolderDump::Tree);
}

// Adds one row and a line of header fields for each message in the folder's item rows.
void pst_dump_folder_messages(FILE *out, pst_handler *pst, uint32_t nid, int indent)
{
    folderDump(out, pst, nid, indent, FolderDump::Messages);
}

// Opens every listed message in full to print its size, the body forms it has and its body
// structure.
void pst_dump_folder_bodies(FILE *out, pst_handler *pst, uint32_t nid, int indent)
{
    folderDump(out, pst, nid, indent, FolderDump::Bodies);
}

// Day comes before month: 3 April 2020 starts as 03/04/2020. out is used unchecked and must not be
// null.
void pst_dump_datetime(FILE *out, pst_datetime d, uint16_t milliseconds)
{
    fprintf(out, "%02d/%02d/%04d %02d:%02d:%02d.%d\n", d.day, d.month, d.year, d.hour, d.minute, d.second,
            milliseconds);
}

// Prints 16 bytes a row as offset, hex and text. For n = 20 the second row starts at 0x0010 with
// four bytes, and blanks fill the other twelve places so that the text column lines up. Null bytes
// or n = 0 give just the closing blank line.
void pst_dump_hex(FILE *out, const uint8_t *bytes, size_t n)
{
    if (!out)
        return;
    for (size_t at = 0; bytes && at < n; at += 16) {
        fprintf(out, "0x%04zx: ", at);
        for (size_t i = 0; i < 16; ++i) {
            if (at + i < n)
                fprintf(out, "%02X ", bytes[at + i]);
            else
                fputs("   ", out);
            // An extra space after the eighth byte splits the row in halves.
            if (i == 7)
                fputc(' ', out);
        }
        // Control bytes below 0x20 become dots, so a line break in the data cannot break the row;
        // other bytes go out unchanged.
        for (size_t i = 0; i < 16 && at + i < n; ++i)
            fputc(bytes[at + i] < 0x20 ? '.' : bytes[at + i], out);
        fputc('\n', out);
    }
    fputc('\n', out);
}

// label is optional and goes in front on the same line. The biases are signed and the years
// unsigned, as the formats show.
void pst_dump_timezone(FILE *out, const char *label, const pst_timezone_struct *tz)
{
    if (!out || !tz)
        return;
    if (label)
        fprintf(out, "%s: ", label);
    fprintf(out, "lBias(%i) lDaylighBias(%i) lStandardBias(%i) wDaylightYear(%u) wStandardYear(%u)\n",
            tz->lBias, tz->lDaylightBias, tz->lStandardBias, unsigned(tz->wDaylightYear),
            unsigned(tz->wStandardYear));
}

// Prints the zone's key name and one line per rule. rules must hold rule_count times 66 bytes;
// this function cannot check that.
void pst_dump_tzdefinition(FILE *out, const pst_tzdefinition *tz)
{
    if (!out || !tz)
        return;
    fprintf(out, "%u rules for TZ Name: %s\n", unsigned(tz->rule_count), tz->key_name ? tz->key_name : "");
    for (uint32_t i = 0; tz->rules && i < tz->rule_count; ++i) {
        // Rules are packed records of 66 bytes, so rule 2 begins at byte 132. They are read by
        // offset, not through a struct, so padding and alignment play no part.
        const uint8_t *r = tz->rules + size_t(i) * 66;
        // The daylight bias at offset 30 is printed before the standard bias at 26, so the reads
        // are not in storage order. The cast restores the sign: bytes C4 FF FF FF print as -60.
        fprintf(out, "  %02u - flags(0x%08x) lBias(%i) lDaylightBias(%i) lStandardBias(%i) wYear(%u)\n", i,
                unsigned(le(r + 4, 2)), int32_t(le(r + 22, 4)), int32_t(le(r + 30, 4)),
                int32_t(le(r + 26, 4)), unsigned(le(r + 6, 2)));
    }
}

// Splits a NID into 5 bits of type, 11 bits of index and 16 bits of block. 0x00200024 gives type
// 0x04, index 1 and block 0x20.
void pst_dump_nid(FILE *out, uint32_t nid)
{
    fprintf(out, "NID      : 0x%08x (%u)\n", nid, nid);
    fprintf(out, "NID TYPE :       0x%02x (%u)\n", nid & 0x1F, nid & 0x1F);
    fprintf(out, "NID INDEX: 0x%08x (%u)\n", (nid >> 5) & 0x7FF, (nid >> 5) & 0x7FF);
    fprintf(out, "NID BLOCK: 0x%08x (%u)\n", nid >> 16, nid >> 16);
}

// Fetches the message as a whole, then every part by its ID, and returns one heap string that the
// caller frees. Null means no message or too little memory.
char *pst_dump_fetch(pst_msg_handler *msg)
{
    if (!msg)
        return nullptr;
    // The string building can throw, and the exception must not leave a function that reports
    // failure by null.
    try {
        std::string out;
        section(out, "HEADER", nullptr, pst_msg_fetch(msg, "", PST_FETCH_HEADER, nullptr));
        section(out, "TEXT", nullptr, pst_msg_fetch(msg, "", PST_FETCH_TEXT, nullptr));
        // section frees what it is given, so the message's own body is copied first; passing it
        // directly would leave the message with a dangling pointer.
        section(out, "BODY", nullptr, pst_data_copy(msg->body));
        pst_part_list list = pst_part_list_make(msg);
        for (uint32_t i = 0; i < list.count; ++i) {
            const pst_part_entry &e = list.entries[i];
            out += "FETCH PART ID: <" + std::string(e.id) + "> (" + pst_part_kind_name(e.kind) + ")\n";
            section(out, "MIME", e.id, pst_msg_fetch(msg, e.id, PST_FETCH_MIME, nullptr));
            section(out, "PART", e.id, pst_msg_fetch(msg, e.id, PST_FETCH_BODY, nullptr));
            // An embedded message has a header and text of its own, which other kinds of part do
            // not.
            if (e.kind == PST_PART_EMBEDDED) {
                section(out, "HEADER", e.id, pst_msg_fetch(msg, e.id, PST_FETCH_HEADER, nullptr));
                section(out, "TEXT", e.id, pst_msg_fetch(msg, e.id, PST_FETCH_TEXT, nullptr));
            }
        }
        pst_part_list_free(&list);
        return pst_str_copy_n(out.c_str(), out.size());
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// Flattens the message and its embedded messages into one list. If memory runs out the entries
// gathered so far are returned, so a short list is possible. The entries point into msg, which
// must stay open while they are used; the list goes to pst_part_list_free.
pst_part_list pst_part_list_make(pst_msg_handler *msg)
{
    pst_part_list list{};
    try {
        collectParts(&list, msg, std::string(), 0);
    } catch (const std::bad_alloc &) {
    }
    return list;
}

// Adds an entry at the end, with its own copy of id and a borrowed pointer m. False means that the
// count is unchanged and the list is still valid.
bool pst_part_list_append(pst_part_list *list, const char *id, uint8_t kind, pst_msg_handler *m,
                          uint16_t index)
{
    if (!list || !id || list->count >= 0xFFFFFF)
        return false;
    // The array grows by one entry a time. Realloc accepts the null pointer of an empty list, and
    // on failure leaves the old array in place.
    auto *grown = static_cast<pst_part_entry *>(
        realloc(list->entries, (size_t(list->count) + 1) * sizeof(pst_part_entry)));
    if (!grown)
        return false;
    // Stored at once, before the copy of id can fail, because realloc may have released the old
    // array.
    list->entries = grown;
    char *copy = pst_str_copy_n(id, strlen(id));
    if (!copy)
        return false;
    list->entries[list->count++] = pst_part_entry{copy, kind, m, index};
    return true;
}

// Frees the ID copies and the array but not the messages, which belong to whoever opened them. The
// struct is reset and not freed, so it can be filled again.
void pst_part_list_free(pst_part_list *list)
{
    if (!list)
        return;
    for (uint32_t i = 0; i < list->count; ++i)
        free(list->entries[i].id);
    free(list->entries);
    *list = pst_part_list{};
}

// Appends b to a heap string and gives back the new string, for use as a = pst_strcat_free(a, b).
// If either is null, a is freed and null returned, so a chain of calls ends in null without
// leaking.
char *pst_strcat_free(char *a, const char *b)
{
    if (!a || !b) {
        free(a);
        return nullptr;
    }
    // a is handed over as owned; when the join returns null it is released here.
    char *r = pst_str_concat({pst_owned(a), b});
    if (!r)
        free(a);
    return r;
}

// Returns a heap copy, whole up to 4000 bytes. Longer text keeps its first and last 2000 bytes
// around a 7-byte marker line: 5000 bytes lose the middle 1000 and come out as 4007.
char *pst_text_shorten(const char *text, size_t n)
{
    if (!text)
        return nullptr;
    if (n <= 4000)
        return pst_str_copy_n(text, n);
    std::string head(text, 2000), tail(text + n - 2000, 2000);
    std::string s = head + "\r\n...\r\n" + tail;
    return pst_str_copy_n(s.c_str(), s.size());
}

// Cuts the next line off the buffer and returns it as a heap string without its line ending,
// moving *buffer and *remaining past it. From "ab\r\ncd" come "ab", with 4 bytes used, then "cd",
// then null. A blank line gives an empty string, so null and not emptiness ends a reading loop.
char *pst_next_line(const char **buffer, size_t *remaining)
{
    if (!buffer || !*buffer || !remaining || *remaining == 0)
        return nullptr;
    const char *b = *buffer;
    size_t n = *remaining, end = 0;
    while (end < n && b[end] != '\n')
        ++end;
    size_t lineEnd = end;
    // A carriage return is dropped just when a line feed follows; at the very end of the buffer it
    // is kept as text.
    if (lineEnd > 0 && b[lineEnd - 1] == '\r' && end < n)
        --lineEnd;
    char *line = pst_str_copy_n(b, lineEnd);
    // The last line may have no line feed, and then the rest of the buffer is used up.
    size_t used = end < n ? end + 1 : n;
    *buffer = b + used;
    *remaining = n - used;
    return line;
}

// Reads a whole file into one heap block. Failure leaves bytes null, while an empty file gives a
// non-null pointer with length 0, so callers should test bytes and not length.
pst_data pst_file_read_all(const char *path)
{
    pst_data d{};
    FILE *f = path ? fopen(path, "rb") : nullptr;
    if (!f)
        return d;
    std::string all;
    char buf[65536];
    size_t n;
    bool ok = true;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        // Tested before appending, and one byte below the cap, so that the terminator added later
        // still fits in the allocation.
        if (all.size() + n > PST_MALLOC_CAP - 1) {
            ok = false;
            break;
        }
        all.append(buf, n);
    }
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart, so a
    // partly read file is not returned as complete.
    if (ferror(f))
        ok = false;
    fclose(f);
    if (!ok)
        return d;
    d.bytes = static_cast<uint8_t *>(pst_malloc(all.size() + 1));
    if (!d.bytes)
        return d;
    memcpy(d.bytes, all.data(), all.size());
    // The terminator lets text files be used as C strings; it is not counted in length.
    d.bytes[all.size()] = 0;
    d.length = uint32_t(all.size());
    return d;
}

// Replaces the file at path and returns 0 on success, 1 on failure. out is optional and just
// receives the byte count. Null bytes write nothing, which succeeds only when n is 0.
int pst_file_write_all(FILE *out, const char *path, const uint8_t *bytes, size_t n)
{
    FILE *f = path ? fopen(path, "wb") : nullptr;
    if (!f)
        return 1;
    size_t written = bytes ? fwrite(bytes, 1, n, f) : 0;
    // fclose comes first so that it runs even after a short write. Its result counts because
    // buffered bytes may reach the disk only then, and that write can fail.
    const bool ok = fclose(f) == 0 && written == n;
    if (out)
        fprintf(out, "bytes written = %zu\n", written);
    return ok ? 0 : 1;
}

// Returns the little-endian number in bytes 4 to 7 counted from offset. The read asks for 32
// bytes, so all of them must be available. Zero stands for failure as well as for a stored zero.
uint32_t pst_read_u32_at(pst_handler *pst, uint64_t offset)
{
    uint8_t b[32];
    if (!pst || pst_file_read(pst, offset, sizeof b, b) != 1)
        return 0;
    return uint32_t(le(b + 4, 4));
}

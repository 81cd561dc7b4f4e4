// pstcore.h: the public interface of the core library, everything the layers above may call.
// Each layer of the core declares its records and pst_ functions in a header of its own; this
// header gathers them. The core knows nothing of Qt and has no threads of its own.
#pragma once

#include "pst_data.h"
#include "pst_date.h"
#include "pst_charset.h"
#include "pst_config.h"
#include "pst_log.h"
#include "pst_ndb.h"
#include "pst_ltp.h"
#include "pst_folder.h"
#include "pst_message_short.h"
#include "pst_attachment.h"
#include "pst_message.h"
#include "pst_fetch.h"
#include "pst_dump.h"
#include "pst_appointment.h"
#include "pst_contact.h"
#include "pst_record_names.h"
#include "pst_mime.h"
#include "pst_rtf.h"
#include "pst_ole.h"

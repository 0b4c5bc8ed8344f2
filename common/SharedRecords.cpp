/*
 * The one program-wide instance of each shared record.
 */
#include "common/SharedRecords.h"

RUserInfo UserInfo;
RProgramInfo ProgramInfo;
RBlockControl BlockControl;

#pragma once
// The service's records have their conversions made once, in
// service/record_codecs.cpp (see codec/record_codecs.h): each record header
// lists its records in XFR_<HEADER>_RECORDS(X), and those that commands print
// whole in XFR_<HEADER>_PRINTED_RECORDS(X), and declares their conversions
// through the lists; that unit makes them through the same lists.
#include "codec/record_codecs.h"

#define XFR_EXTERN_SERVICE_RECORD_CODECS(name) XFR_EXTERN_RECORD_CODECS(xfr::service::name)
#define XFR_EXTERN_SERVICE_RECORD_JSON(name) XFR_EXTERN_RECORD_JSON(xfr::service::name)

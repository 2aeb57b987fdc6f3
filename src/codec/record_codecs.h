#pragma once
// A record's conversions made once, in one unit, for records that many units
// convert (the service's): each codec walks a record's fields through
// templates, and a unit that converts a record would otherwise make and
// optimise the whole walk, nested records included, once more for itself.
//
// The header that defines the records declares their conversions after them,
// at the outermost scope:
//
//   XFR_EXTERN_RECORD_CODECS(xfr::service::GetJobResp)
//
// and one unit, which includes the codecs (convert.h, json_typed.h), makes
// them with XFR_INSTANTIATE_RECORD_CODECS(xfr::service::GetJobResp). The
// conversions are the per-record workers under the codecs' entry points:
//
//   ToValue           (fields.h)      record -> Value; ParseToMap, Query and
//                                     String go through it
//   DecodeRecord      (convert.h)     Value -> record; Convert and DecodeConfig
//
// and, declared with XFR_EXTERN_RECORD_JSON and made with
// XFR_INSTANTIATE_RECORD_JSON for the records that are printed whole (an
// answer's record in a success envelope; the records nested in them come
// with them):
//
//   AppendJsonRecord  (json_typed.h)  record -> JSON text
//
// Declaring them needs only this header: the codecs' own headers stay out of
// the units that merely hold the records.
#include "codec/fields.h"
#include "codec/value.h"

namespace xfr {
class ChunkedOutput;
}  // namespace xfr

namespace xfr::codec {

struct JsonStyle;

namespace detail {
struct DecodeCtx;
template <Record R>
void DecodeRecord(R& r, Value& v, DecodeCtx& c);
}  // namespace detail

template <Record R>
void AppendJsonRecord(ChunkedOutput& out, const R& r, const JsonStyle& st, int depth);

}  // namespace xfr::codec

#define XFR_RECORD_CODECS_(kind, R)                                                \
  kind template ::xfr::codec::Value xfr::codec::ToValue<R>(const R&);              \
  kind template void xfr::codec::detail::DecodeRecord<R>(R&, ::xfr::codec::Value&, \
                                                         ::xfr::codec::detail::DecodeCtx&);
#define XFR_RECORD_JSON_(kind, R)                                                     \
  kind template void xfr::codec::AppendJsonRecord<R>(::xfr::ChunkedOutput&, const R&, \
                                                     const ::xfr::codec::JsonStyle&, int);

// After the records, outside every namespace: their conversions to and from
// Value are made elsewhere, ...
#define XFR_EXTERN_RECORD_CODECS(R) XFR_RECORD_CODECS_(extern, R)
// ... and, for the records printed whole, their JSON text.
#define XFR_EXTERN_RECORD_JSON(R) XFR_RECORD_JSON_(extern, R)
// In the one unit that makes them.
#define XFR_INSTANTIATE_RECORD_CODECS(R) XFR_RECORD_CODECS_(, R)
#define XFR_INSTANTIATE_RECORD_JSON(R) XFR_RECORD_JSON_(, R)

// Result codes of the network classes.
#ifndef ZORVAN_NET_NET_ERRORS_H_
#define ZORVAN_NET_NET_ERRORS_H_

#include <windows.h>

namespace quelm {

const HRESULT NET_E_NO_CONNECTION = static_cast<HRESULT>(0x80040801);
const HRESULT NET_E_CANCELLED = static_cast<HRESULT>(0x80040882);
const HRESULT NET_E_NOT_READY = static_cast<HRESULT>(0x80040890);
const HRESULT NET_E_RANGE_NOT_HONOURED = static_cast<HRESULT>(0x80040891);
// Plus an HTTP status from 100 to 505.
const HRESULT NET_E_HTTP_STATUS_BASE = static_cast<HRESULT>(0x80042000);
const HRESULT NET_E_HTTP_STATUS_OTHER = static_cast<HRESULT>(0x800423FF);

}  // namespace quelm

#endif  // ZORVAN_NET_NET_ERRORS_H_

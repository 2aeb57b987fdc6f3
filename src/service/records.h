#pragma once
// Every record exchanged with the migration service.
#include "service/address.h"
#include "service/agent.h"
#include "service/job.h"
#include "service/report.h"
#include "service/responses.h"
#include "service/tunnel.h"

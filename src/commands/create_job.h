#pragma once
// What create-job starts its job record from, also for whoever reads job
// parameter files the way it does.
#include "service/job.h"

namespace xfr::commands {

// Every nested record present, so they always travel with the request (empty
// where nothing is set).
service::CreateJobInfo WithEveryNestedRecord();

}  // namespace xfr::commands

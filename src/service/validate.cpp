// The explicit descent of the records that nest others: which nested records
// are checked, and in which order, is fixed per record.
#include "codec/validate.h"
#include "service/records.h"

namespace xfr::service {


void AddressDetail::Validate() const { codec::Validate(HdfsAuthConfig); }

void CreateAddressRequest::Validate() const {
  if (ImportAddress && ImportAddress->AddressDetail) ImportAddress->AddressDetail->Validate();
}

void UpdateAddressRequest::Validate() const { codec::Validate(ImportAddress); }

void CreateAgentRequest::Validate() const { codec::Validate(ImportAgent); }

void CreateReportRequest::Validate() const { codec::Validate(CreateReport); }

void CreateTunnelInfo::Validate() const { codec::Validate(TunnelQos); }

void UpdateTunnelInfo::Validate() const { codec::Validate(TunnelQos); }

void UpdateJobInfo::Validate() const { codec::Validate(ImportQos); }

void CreateJobInfo::Validate() const {
  codec::Validate(Audit);
  if (FilterRule) FilterRule->Validate();
  codec::Validate(ImportQos);
  codec::Validate(ScheduleRule);
}

void FilterRule::Validate() const {
  codec::Validate(FileTypeFilters);
  if (KeyFilters) KeyFilters->Validate();
  if (LastModifiedFilters) LastModifiedFilters->Validate();
}

void KeyFilters::Validate() const {
  codec::Validate(Excludes);
  codec::Validate(Includes);
}

void LastModifiedFilters::Validate() const {
  if (Excludes) Excludes->Validate();
  if (Includes) Includes->Validate();
}

void LastModifyFilterItem::Validate() const {
  if (!TimeFilter) return;
  for (const auto& f : *TimeFilter) codec::Validate(f);
}

}  // namespace xfr::service

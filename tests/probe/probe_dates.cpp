// Exposes the 3.10 ISO grammar, the strptime date reading and zone dates to pytest.
#include "platform/clock/iso_format.h"
#include "platform/clock/zoned_date.h"
#include "probe_registry.h"

namespace {

using namespace probe;
namespace py = pybind11;
namespace clk = platform::clock;

// Flattens a parsed date and time into eight plain items, the offset last, so tests can compare
// them with a datetime's fields. Text that does not parse gives None.
py::object iso_tuple(const std::optional<clk::IsoDateTime>& t) {
  if (!t) return py::none();
  // This tests whether an offset is present, not its value: an offset of zero becomes the int 0,
  // and only a missing one becomes None.
  py::object offset = t->offset_us ? py::object(py::int_(*t->offset_us)) : py::none();
  return py::make_tuple(t->date.year, t->date.month, t->date.day, t->hour, t->minute, t->second, t->microsecond,
                        offset);
}

const ProbeRegistrar reg([](py::module_& m) {
  m.def("clock_fromisoformat_310", [](py::handle s) { return iso_tuple(clk::fromisoformat_310(text_arg(s))); });
  m.def("clock_strptime_ymd", [](py::handle s) -> py::object {
    auto d = clk::strptime_ymd(text_arg(s));
    // A failed reading is reported as None and not raised.
    if (!d) return py::none();
    return py::make_tuple(d->year, d->month, d->day);
  });
  m.def("clock_date_in_zone", [](const std::string& zone, long long epoch_us) {
    return clk::iso_date(clk::date_in_zone(zone, epoch_us));
  });
});

}  // namespace

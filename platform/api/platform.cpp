// Out-of-line parts of the host interfaces.
namespace platform {}

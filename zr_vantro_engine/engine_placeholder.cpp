// The engine's sources live beside this file.
namespace zr_vantro_engine {}

// The add-in shell's sources live beside this file.
namespace zr_vx_core {}

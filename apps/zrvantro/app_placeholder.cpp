// The host process's commands live beside this file.
namespace zrvantro {}

#pragma once

namespace nurvo
{

// The execution provider that Engine 1.0 is asked to use; DirectML unless the command line says cpu.
enum class Engine1Provider
{
    directMl,
    cpu,
};

} // namespace nurvo

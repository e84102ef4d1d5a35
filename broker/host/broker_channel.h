#pragma once
#include "broker/ipc/channel.h"
#include "broker/ipc/pipe_transport.h"

using BrokerChannel = ipc::Channel<PipeTransportWithMessagePump>;

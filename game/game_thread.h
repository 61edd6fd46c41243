// The game thread: loads the pictures and runs every screen of the game.
#pragma once

#include "app/kernel/active_object.h"

class CGameThread : public KernelLib::CActiveObject {
public:
    CGameThread() : CActiveObject("undefined") {}
    void Run() override;
};

#pragma once

int unlisted();

#pragma once

int asset();

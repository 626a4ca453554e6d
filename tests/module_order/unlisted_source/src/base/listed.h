#pragma once

int listed();

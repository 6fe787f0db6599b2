// Process entry of the desktop application.
#include "main/run.h"

const ovel::app::AssetSet& ovel_frontend_assets();

int main(int argc, char** argv) {
  ovel::app::run(argc, argv, ovel::app::RunOptions{&ovel_frontend_assets, OVEL_WITH_AUTOMATION});
}

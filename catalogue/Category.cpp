/*
 * Builds the three categories, each holding the function that turns a record's fields into its
 * product. A maker copies the viewed texts into strings, so the product does not depend on the
 * scanner's buffer. Only position ties a field to its label: own[0] goes with labels[0], so a
 * maker's indexes and the labels must change together.
 */
#include "catalogue/Category.h"

#include <string>

#include "catalogue/Clothing.h"
#include "catalogue/RecordFields.h"
#include "catalogue/SurvivalGear.h"
#include "catalogue/Weapon.h"

namespace {

template <typename Kind>
std::unique_ptr<Kind> withCommonFields(const RecordFields &fields) {
    auto product = std::make_unique<Kind>();
    product->createProduct(std::string(fields.name), std::string(fields.model), fields.price);
    return product;
}

std::unique_ptr<Product> makeClothing(const RecordFields &fields) {
    auto clothing = withCommonFields<Clothing>(fields);
    clothing->setSize(std::string(fields.own[0]));
    clothing->setType(std::string(fields.own[1]));
    return clothing;
}

std::unique_ptr<Product> makeWeapon(const RecordFields &fields) {
    auto weapon = withCommonFields<Weapon>(fields);
    weapon->setPurpose(std::string(fields.own[0]));
    return weapon;
}

// The record lists the type before the shelf life.
std::unique_ptr<Product> makeSurvivalGear(const RecordFields &fields) {
    auto gear = withCommonFields<SurvivalGear>(fields);
    gear->setType(std::string(fields.own[0]));
    gear->setShelfLife(std::string(fields.own[1]));
    return gear;
}

}  // namespace

const Category Category::clothing{"CLOTHING\n", 2, {"\nSize: ", "\nType: "}, makeClothing};
// The one own field ends the listing loops before the empty second label.
const Category Category::weapon{"WEAPON\n", 1, {"\nPurpose: ", ""}, makeWeapon};
const Category Category::survivalGear{
    "SURVIVAL GEAR\n", 2, {"\nType: ", "\nShelf Life: "}, makeSurvivalGear};
